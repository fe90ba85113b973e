// No release can hold a phone in a crash loop: a signed module that crashes launcher-sim in
// its start entry or at its load takes two runs down, the third refuses it and shows the load
// failure, a download of the same release is refused, and the fixed release served then is
// installed and runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/run_process.h"
#include "support/servers.h"
#include "support/trace_file.h"
#include "support/trusting_launcher.h"

namespace crash_loop_test {

using itest::BIN;
using itest::run_process;
using itest::TempDir;

struct Crash {
    const char *where;
    const char *module; // in the build's bin/
};

class CrashLoop : public ::testing::TestWithParam<Crash> {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(dir / "card");
        ASSERT_TRUE(itest::make_trusting_launcher(BIN + "/smtool", dir.path(),
                                                  nginx.url("ASInit?Building=crash")));
        itest::write_file(dir / "script", "500 exit\n");
    }

    // The module file in bin/ signed as version, served as the store's release.
    void serve(const std::string &module, int version) {
        std::filesystem::remove(dir / "nginx/www/ASInit");
        auto sign = run_process({BIN + "/smtool", "sign", "--key", dir / "key.key", "--in",
                                 BIN + "/" + module, "--out", dir / "nginx/www/ASInit", "--version",
                                 std::to_string(version)});
        ASSERT_EQ(sign.status, 0) << sign.err;
    }
    // One run of the phone; its trace and summary are read back afterwards. No core file is
    // left by the runs that crash.
    itest::ProcessResult run(std::vector<std::string> extra = {}) {
        std::vector<std::string> argv = {"/bin/sh",
                                         "-c",
                                         "ulimit -c 0 && exec \"$0\" \"$@\"",
                                         LAUNCHER_SIM,
                                         "--drive",
                                         "E=" + dir / "card",
                                         "--res",
                                         dir / "res",
                                         "--set",
                                         "module.script=" + dir / "script",
                                         "--set",
                                         "time.speed=20",
                                         "--log",
                                         dir / "log.txt",
                                         "--trace",
                                         dir / "trace.jsonl",
                                         "--summary-json",
                                         dir / "summary.json",
                                         "--timeout",
                                         "60",
                                         "--quiet"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        auto result = run_process(argv, std::chrono::seconds(30));
        events = itest::read_trace(dir / "trace.jsonl", true);
        return result;
    }
    size_t count(const std::string &name) const {
        size_t n = 0;
        for (const auto &event : events) {
            n += event["event"] == name;
        }
        return n;
    }
    std::vector<std::string> frames() const {
        std::vector<std::string> texts;
        for (const auto &event : events) {
            if (event["event"] == "frame" && !event["texts"].empty()) {
                texts.push_back(event["texts"].back());
            }
        }
        return texts;
    }
    bool card_has(const std::string &file) const {
        return std::filesystem::exists(dir / ("card/mre/" + file));
    }

    TempDir dir;
    itest::Nginx nginx{dir / "nginx"};
    std::vector<nlohmann::json> events;
};

TEST_P(CrashLoop, TwoRunsCrashTheThirdRefusesTheReleaseAndTheFixedOneRuns) {
    const Crash crash = GetParam();
    serve(crash.module, 2);
    const std::string crashing = itest::read_file(dir / "nginx/www/ASInit");

    // The first run downloads and installs it, the second finds it on the card: both die in
    // its load or start, with the crash mark left beside it.
    for (int died = 1; died <= 2; ++died) {
        SCOPED_TRACE(died);
        auto result = run();
        EXPECT_EQ(result.status, -1) << "the run should have crashed: " << result.err;
        EXPECT_TRUE(itest::read_file(dir / "card/mre/vesksm.vsm") == crashing);
        EXPECT_TRUE(card_has("vesksm.mark"));
    }
    EXPECT_EQ(nginx.requests().size(), 1u) << "the second start came from the card";

    // The third refuses it, deletes it and shows the load failure; a later paint of the same
    // run fetches the same release again, which is refused too, and nothing crashes.
    auto third = run({"--at", "3000:hide", "--at", "3100:show", "--at", "6000:quit"});
    EXPECT_EQ(third.status, 0) << third.err; // it keeps working until the phone closes it
    EXPECT_EQ(count("sm_load"), 0u);
    ASSERT_FALSE(frames().empty());
    EXPECT_EQ(frames().front(), "") << "the splash before the check";
    EXPECT_NE(std::find(frames().begin(), frames().end(), "system error!"), frames().end());
    EXPECT_NE(itest::read_file(dir / "log.txt")
                  .find("E:\\mre\\vesksm.vsm refused: crashed at its last two starts"),
              std::string::npos);
    EXPECT_GT(nginx.requests().size(), 1u) << "the later paint downloads";
    EXPECT_NE(itest::read_file(dir / "log.txt").find("downloaded vsm is invalid, delete file"),
              std::string::npos)
        << "the same release downloaded again is refused";
    EXPECT_FALSE(card_has("vesksm.vsm"));
    auto summary = nlohmann::json::parse(itest::read_file(dir / "summary.json"));
    EXPECT_EQ(summary["module_refused"]["cause"], "crashed") << summary.dump();

    // The operator serves a fixed release: installed and started, it runs to its exit.
    serve("sample-store.hsm", 3);
    auto fixed = run();
    EXPECT_EQ(fixed.status, 0) << fixed.err;
    EXPECT_EQ(count("sm_load"), 1u);
    EXPECT_TRUE(itest::read_file(dir / "card/mre/vesksm.vsm") ==
                itest::read_file(dir / "nginx/www/ASInit"));
    EXPECT_FALSE(card_has("vesksm.mark")) << "it reported that it runs";
}

INSTANTIATE_TEST_SUITE_P(Releases, CrashLoop,
                         ::testing::Values(Crash{"start", "crash-at-start.hsm"},
                                           Crash{"load", "crash-at-load.hsm"}),
                         [](const ::testing::TestParamInfo<Crash> &crash) {
                             return std::string(crash.param.where) == "load"
                                        ? "CrashesAtItsLoad"
                                        : "CrashesInItsStartEntry";
                         });

} // namespace crash_loop_test
