// The summary at the end of a run: what a person reads on standard error.
#include <gtest/gtest.h>

#include <string>

#include "log/run_summary.h"

namespace {

using host::TraceEvent;

// Feeds hand-made trace events to a RunSummary and compares the whole text it gives at the end.
// observe() gathers counts, paths and the latest frame's texts one event at a time; text() then
// takes the screenshot folder, if there is one, and the length of the run in milliseconds. One
// test covers a full visit, the other the wording when almost nothing was observed.
TEST(RunSummary, TellsAWholeVisit) {
    host::RunSummary summary;
    auto load = [&](const char *path, int32_t result) {
        summary.observe(TraceEvent("sm_load").add("path", path).add("result", result));
    };
    load("E:\\mre\\vesksm.vsm", 1);
    summary.observe(TraceEvent("sm_call").add("handle", 1).add("index", 1).add("arg", 1));
    // Only calls with index 1 count as a start: the two of them give "started 2 times", and this
    // one adds nothing.
    summary.observe(TraceEvent("sm_call").add("handle", 1).add("index", 3).add("command", "x"));
    load("E:\\mre\\common\\vesksm.vsm", 2);
    // A path seen before raises the number of loads to 3 but is listed only once.
    load("E:\\mre\\vesksm.vsm", 3);
    // A negative result is a refusal, counted apart from the three loads.
    load("E:\\mre\\vesksm.vsm", -5);
    summary.observe(TraceEvent("sm_call").add("handle", 2).add("index", 1).add("arg", 1));
    summary.observe(
        TraceEvent("app_start").add("kind", "mre").add("path", "C:\\a.vxp").add("result", 0));
    // The failed start is counted without its path; only the one with result 0 is named.
    summary.observe(
        TraceEvent("app_start").add("kind", "java").add("path", "C:\\b.jar").add("result", -2));
    summary.observe(TraceEvent("tcp_connect").add("host", "127.0.0.1").add("port", 80));
    // Only positive results are bytes: 1000 + 234 = 1234. The -1 and the 0 add nothing, and four
    // reads on one connection are still one request.
    for (int64_t got : {1000, -1, 234, 0}) {
        summary.observe(TraceEvent("tcp_read").add("handle", 1).add("asked", 2048).add("got", got));
    }
    for (int i = 0; i < 3; ++i) {
        summary.observe(TraceEvent("frame")
                            .add("number", i)
                            .add("texts", std::vector<std::string>{"downloading...", "(37%)"}));
    }
    summary.observe(TraceEvent("exit").add("reason", "exit_app").add("status", 0));
    // The time is shown in seconds with one decimal, so 12345 ms reads 12.3 s.
    EXPECT_EQ(summary.text(std::filesystem::path("out/screens"), 12345),
              "launcher-sim: the run ended after 12.3 s: the launcher ended itself "
              "(vm_exit_app), exit status 0\n"
              "  store module: loaded 3 times (from E:\\mre\\vesksm.vsm, "
              "E:\\mre\\common\\vesksm.vsm), started 2 times; 1 load(s) refused\n"
              "  download: 1234 bytes received in 1 request\n"
              "  applications started: 1 (C:\\a.vxp); 1 could not be started\n"
              "  screen: 3 frames written to out/screens/; the last shows \"downloading...\", "
              "\"(37%)\"\n");
}

TEST(RunSummary, TellsARunWhereNothingHappened) {
    host::RunSummary summary;
    summary.observe(
        TraceEvent("frame").add("number", 0).add("texts", std::vector<std::string>{""}));
    summary.observe(TraceEvent("exit").add("reason", "timeout").add("status", 3));
    // Without a folder the frames are still counted but reported as not written. The wording
    // follows the number: "1 frame", but "0 requests".
    EXPECT_EQ(summary.text(std::nullopt, 60000),
              "launcher-sim: the run ended after 60.0 s: --timeout passed first, exit status 3\n"
              "  store module: never loaded\n"
              "  download: 0 bytes received in 0 requests\n"
              "  applications started: 0\n"
              "  screen: 1 frame (not written: no --screens); the last shows the logo alone\n");
}

} // namespace
