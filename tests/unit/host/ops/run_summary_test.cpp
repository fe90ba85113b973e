// The summary at the end of a run: what a person reads on standard error, and the JSON
// object a script reads, both from the same facts.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "ops/run_summary.h"

namespace run_summary_test {

using host::TraceEvent;

// A whole visit as the module host's events and the services' counts tell it.
host::RunFacts whole_visit() {
    host::RunSummary summary;
    // A positive result is the handle of a loaded module and a negative one is a refusal, so this
    // one helper makes both kinds of load.
    auto load = [&](const char *path, int32_t result) {
        summary.observe(TraceEvent("sm_load").add("path", path).add("result", result));
    };
    load("E:\\mre\\vesksm.vsm", 1);
    // A call of index 1 counts as a start of the module, while index 3 below does not. With the
    // same call on handle 2 further down that makes two starts for three loads, the third module
    // being loaded but not started.
    summary.observe(TraceEvent("sm_call").add("handle", 1).add("index", 1).add("arg", 1));
    summary.observe(TraceEvent("sm_call").add("handle", 1).add("index", 3).add("command", "x"));
    load("E:\\mre\\common\\vesksm.vsm", 2);
    // The same path again: it raises the number of loads to 3, but the list of paths names it
    // once.
    load("E:\\mre\\vesksm.vsm", 3);
    // A refusal is counted apart from the loads. As it is the last load of the visit, it also
    // gives the text its closing line.
    load("E:\\mre\\vesksm.vsm", -5);
    summary.observe(TraceEvent("sm_call").add("handle", 2).add("index", 1).add("arg", 1));
    summary.observe(
        TraceEvent("app_start").add("kind", "mre").add("path", "C:\\a.vxp").add("result", 0));
    summary.observe(
        TraceEvent("app_start").add("kind", "java").add("path", "C:\\b.jar").add("result", -2));
    // Events the summary does not count: the services count them themselves.
    summary.observe(TraceEvent("tcp_read").add("handle", 1).add("asked", 2048).add("got", 7));
    summary.observe(TraceEvent("frame").add("number", 9));

    // The facts the services keep, as RunSummary::facts reads them from a run.
    host::RunFacts facts = summary.observed();
    facts.elapsed_ms = 12345;
    facts.end_reason = "exit_app";
    facts.end_status = 0;
    facts.network.connects = 1;
    facts.network.requests = 1;
    // Differs on purpose from the 7 bytes of the tcp_read event above: if the summary counted
    // reads itself, the expected 1234 would not come out.
    facts.network.bytes_received = 1234;
    facts.frames = 3;
    facts.screens_dir = "out/screens";
    facts.last_texts = {"downloading...", "(37%)"};
    return facts;
}

TEST(RunSummary, TellsAWholeVisit) {
    // The whole text is compared, so wording, order and line breaks are all fixed here. 12345 ms
    // is shown as 12.3 s, and one request is written in the singular while three frames take the
    // plural.
    EXPECT_EQ(host::summary_text(whole_visit()),
              "launcher-sim: the run ended after 12.3 s: the launcher ended itself "
              "(vm_exit_app), exit status 0\n"
              "  store module: loaded 3 times (from E:\\mre\\vesksm.vsm, "
              "E:\\mre\\common\\vesksm.vsm), started 2 times; 1 load(s) refused (the last "
              "with -5)\n"
              "  download: 1234 bytes received in 1 request\n"
              "  applications started: 1 (C:\\a.vxp); 1 could not be started\n"
              "  screen: 3 frames written to out/screens/; the last shows \"downloading...\", "
              "\"(37%)\"\n"
              "  E:\\mre\\vesksm.vsm did not load (vm_sm_load gave -5)\n");
}

// What a store module did wrong, as the module host's warnings tell it: on the module's line
// for a person, under store_module for a script, and why the last load failed on the last line.
TEST(RunSummary, TellsWhatTheStoreModuleDidWrong) {
    host::RunSummary summary;
    const char *path = "E:\\mre\\vesksm.vsm";
    summary.observe(TraceEvent("sm_load").add("path", path).add("result", 1));
    // The first module lacks entries 1 and 4, the second lacks 1 again. The summary joins them
    // over the run without repeats, giving "1, 4"; what was left behind is gathered from both
    // unloads in the same way.
    summary.observe(TraceEvent("sm_entries_missing").add("missing", std::vector<int64_t>{1, 4}));
    summary.observe(TraceEvent("sm_op_missing").add("handle", 1).add("name", "vm_blink"));
    summary.observe(TraceEvent("sm_left").add("left", std::vector<std::string>{"key callback"}));
    summary.observe(TraceEvent("sm_exit_overdue").add("bound_ms", 5000));
    summary.observe(TraceEvent("sm_load").add("path", path).add("result", 2));
    summary.observe(TraceEvent("sm_entries_missing").add("missing", std::vector<int64_t>{1}));
    summary.observe(TraceEvent("sm_left").add("left", std::vector<std::string>{"timer 7"}));
    // This load carries an error text, which follows the code -9 both on the module's line and on
    // the last line. A refusal without one, as in the whole visit, shows the code alone.
    summary.observe(TraceEvent("sm_load")
                        .add("path", path)
                        .add("result", -9)
                        .add("error", "undefined symbol: not_there"));
    host::RunFacts facts = summary.observed();

    const std::string text = host::summary_text(facts);
    // No sm_call was observed, hence "started never" in spite of two loads. The leading line break
    // and the closing one in the searched text pin down the whole line, so nothing can be added to
    // it unnoticed.
    EXPECT_NE(text.find("\n  store module: loaded 2 times (from E:\\mre\\vesksm.vsm), started "
                        "never; 1 load(s) refused (the last with -9: undefined symbol: "
                        "not_there); lacks entry 1, 4; left behind at its unload: key callback, "
                        "timer 7; 1 exit not reported within module.exit_report_ms; looked up "
                        "what the host lacks: vm_blink\n"),
              std::string::npos)
        << text;
    EXPECT_TRUE(text.ends_with("\n  E:\\mre\\vesksm.vsm did not load (vm_sm_load gave -9): "
                               "undefined symbol: not_there\n"))
        << text;
    auto json = nlohmann::json::parse(host::summary_json(facts))["store_module"];
    EXPECT_EQ(json["load_error"],
              (nlohmann::json{
                  {"path", path}, {"result", -9}, {"reason", "undefined symbol: not_there"}}));
    EXPECT_EQ(json["missing_entries"], (nlohmann::json{1, 4}));
    EXPECT_EQ(json["left_behind"], (nlohmann::json{"key callback", "timer 7"}));
    EXPECT_EQ(json["exits_overdue"], 1);
    // Braces around a single value make a JSON array of one element, not a string, so this checks
    // that the list stays a list even with one name in it.
    EXPECT_EQ(json["ops_missing"], (nlohmann::json{"vm_blink"}));

    // A load that works afterwards leaves the refusal in the JSON but no longer as the last line.
    summary.observe(TraceEvent("sm_load").add("path", path).add("result", 3));
    // The same summary goes on observing after facts were taken from it, so observed() can be
    // asked again in the middle of a run.
    EXPECT_EQ(host::summary_text(summary.observed()).find("did not load"), std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(
                  host::summary_json(summary.observed()))["store_module"]["load_error"]["result"],
              -9);
}

TEST(RunSummary, TellsARunWhereNothingHappened) {
    // Facts left at their defaults stand for a run in which no event was observed, and the lines
    // for the module, the download and the applications must still appear.
    host::RunFacts facts;
    facts.elapsed_ms = 60000;
    facts.end_reason = "timeout";
    facts.end_status = 3;
    facts.frames = 1;
    // One empty text is a frame that shows no words, which the summary describes as the logo
    // alone. The empty screens_dir makes it say that the frame was not written.
    facts.last_texts = {""};
    EXPECT_EQ(host::summary_text(facts),
              "launcher-sim: the run ended after 60.0 s: --timeout passed first, exit status 3\n"
              "  store module: never loaded\n"
              "  download: 0 bytes received in 0 requests\n"
              "  applications started: 0\n"
              "  screen: 1 frame (not written: no --screens); the last shows the logo alone\n");
}

TEST(RunSummary, TellsRefusedConnectsApartFromNamesThatDoNotResolve) {
    host::RunFacts facts;
    facts.end_reason = "quit";
    // The six connects split into 4 refused, 1 not resolved and 1 failed otherwise. The text gives
    // each cause its own number, with the plural for the first only.
    facts.network.connects = 6;
    facts.network.refused = 4;
    facts.network.not_resolved = 1;
    facts.network.failed_otherwise = 1;
    const std::string text = host::summary_text(facts);
    EXPECT_NE(text.find("\n  download: 0 bytes received in 0 requests; 4 connects refused, 1 name "
                        "not resolved, 1 connect failed otherwise\n"),
              std::string::npos)
        << text;
}

TEST(RunSummary, AddedPartsAreALineEachAndAnObjectEach) {
    host::RunFacts facts = whole_visit();
    // The event's name becomes the key of the object in the JSON, and its fields become the
    // members under that key.
    host::TraceEvent fields("refusal");
    fields.add("path", "E:\\mre\\vesksm.vsm").add("key_id", "0123456789ABCDEF");
    facts.parts.push_back({"E:\\mre\\vesksm.vsm refused: signed by another key", fields});
    const std::string text = host::summary_text(facts);
    // The visit already ends with the line about the failed load, so this also fixes that added
    // parts come after it.
    EXPECT_TRUE(text.ends_with("\n  E:\\mre\\vesksm.vsm refused: signed by another key\n")) << text;
    auto json = nlohmann::json::parse(host::summary_json(facts));
    EXPECT_EQ(json["refusal"]["key_id"], "0123456789ABCDEF");
}

TEST(RunSummary, TheJsonHoldsTheSameFactsUnderTheirDocumentedNames) {
    const std::string text = host::summary_json(whole_visit());
    EXPECT_EQ(text.find('\n'), std::string::npos) << "one line";
    // An ordered_json keeps the keys in the order they were written, and comparing two of them
    // takes that order into account. The checks below thus cover the order of the members as well
    // as their values.
    auto json = nlohmann::ordered_json::parse(text);
    EXPECT_EQ(json["elapsed_ms"], 12345);
    EXPECT_EQ(json["end"], (nlohmann::ordered_json{{"reason", "exit_app"}, {"status", 0}}));
    EXPECT_EQ(json["store_module"]["loads"], 3);
    EXPECT_EQ(json["store_module"]["load_paths"],
              (nlohmann::ordered_json{"E:\\mre\\vesksm.vsm", "E:\\mre\\common\\vesksm.vsm"}));
    EXPECT_EQ(json["store_module"]["loads_refused"], 1);
    EXPECT_EQ(json["store_module"]["starts"], 2);
    EXPECT_EQ(
        json["store_module"]["load_error"],
        (nlohmann::ordered_json{{"path", "E:\\mre\\vesksm.vsm"}, {"result", -5}, {"reason", ""}}));
    // With nothing to report the list is empty but still there, as are the zero counts below, so a
    // script can read them without first testing whether the key exists.
    EXPECT_EQ(json["store_module"]["left_behind"], nlohmann::ordered_json::array());
    EXPECT_EQ(json["network"]["requests"], 1);
    EXPECT_EQ(json["network"]["bytes_received"], 1234);
    EXPECT_EQ(json["network"]["connects_refused"], 0);
    EXPECT_EQ(json["network"]["names_not_resolved"], 0);
    EXPECT_EQ(json["applications"]["started"], (nlohmann::ordered_json{"C:\\a.vxp"}));
    EXPECT_EQ(json["applications"]["failed"], 1);
    EXPECT_EQ(json["screen"]["frames"], 3);
    EXPECT_EQ(json["screen"]["dir"], "out/screens");
    EXPECT_EQ(json["screen"]["last_texts"], (nlohmann::ordered_json{"downloading...", "(37%)"}));

    // Given a name, the same object is written as a trace event, with "event" as its first key.
    // Once that key is taken out, the rest must equal the plain form, so the two cannot drift
    // apart.
    auto as_event = nlohmann::ordered_json::parse(host::summary_json(whole_visit(), "summary"));
    EXPECT_EQ(as_event.begin().key(), "event");
    EXPECT_EQ(as_event["event"], "summary");
    as_event.erase("event");
    EXPECT_EQ(as_event, json);
}

} // namespace run_summary_test
