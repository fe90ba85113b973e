// launcher-sim as a process: how a run ends, and how bad input is refused.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <sstream>

#include <nlohmann/json.hpp>

#include "support/run_process.h"

namespace {

using itest::run_process;
using itest::TempDir;

std::vector<std::string> sim(std::vector<std::string> args) {
    args.insert(args.begin(), LAUNCHER_SIM);
    return args;
}

std::vector<nlohmann::json> read_trace(const std::string &path) {
    std::vector<nlohmann::json> events;
    std::istringstream lines(itest::read_file(path));
    for (std::string line; std::getline(lines, line);) {
        events.push_back(nlohmann::json::parse(line));
    }
    return events;
}

TEST(SimCli, RightSoftKeyEndsTheRunWithStatusZero) {
    TempDir dir;
    auto result = run_process(sim({"--at", "1500:rsk", "--log", dir / "log.txt", "--trace",
                                   dir / "trace.jsonl", "--screens", dir / "screens"}));
    ASSERT_EQ(result.status, 0) << result.err;
    std::string log = itest::read_file(dir / "log.txt");
    for (const char *line :
         {"\tVM_MSG_CREATE\r\n", "\tVM_MSG_PAINT\r\n", "\t_create_all_layers layer_hdl[0]=0\r\n",
          "\tVM_MSG_QUIT\r\n", "\tdelete_all_layers layer_hdl[0]=0\r\n"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line;
    }
    auto events = read_trace(dir / "trace.jsonl");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["event"], "exit");
    EXPECT_EQ(events.back()["reason"], "exit_app");
    EXPECT_EQ(events.back()["tick"], 1500);
    // The timer ran every 100 ms until the key.
    int fired = 0;
    for (const auto &e : events) {
        fired += e["event"] == "timer_fire";
    }
    EXPECT_GE(fired, 14);
    EXPECT_TRUE(std::filesystem::exists(dir / "screens/final.png"));
}

TEST(SimCli, TimeoutWithoutAKeyEndsWithStatusThree) {
    TempDir dir;
    auto result = run_process(sim({"--timeout", "1", "--log", dir / "log.txt"}));
    EXPECT_EQ(result.status, 3) << result.err;
    EXPECT_EQ(itest::read_file(dir / "log.txt").find("VM_MSG_QUIT"), std::string::npos)
        << "a timeout ends the run without the launcher quitting";
}

TEST(SimCli, TickCountMayStartNearItsWrap) {
    TempDir dir;
    auto result = run_process(sim({"--set", "time.tick_start=4294967000", "--at", "500:rsk",
                                   "--trace", dir / "trace.jsonl"}));
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_trace(dir / "trace.jsonl").back()["tick"], 204);
}

TEST(SimCli, SigtermAndSigintEndTheRunAsThePhoneWouldWithEveryOutputWhole) {
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
        TempDir dir;
        std::filesystem::create_directory(dir / "card");
        // Sent once the launcher has written its branding, that is once the loop runs.
        itest::SignalWhen send{
            signal, [&] { return std::filesystem::exists(dir / "card/mre/vesksm.color"); }};
        auto result = run_process(
            sim({"--drive", "E=" + dir / "card", "--timeout", "30", "--log", dir / "log.txt",
                 "--trace", dir / "trace.jsonl", "--screens", dir / "screens"}),
            std::chrono::seconds(20), "", send);
        ASSERT_FALSE(result.timed_out);
        EXPECT_EQ(result.status, 128 + signal) << result.err;
        EXPECT_EQ(result.err, "");
        std::string log = itest::read_file(dir / "log.txt");
        EXPECT_NE(log.find("\tVM_MSG_QUIT\r\n"), std::string::npos) << log;
        EXPECT_TRUE(log.ends_with("\r\n")) << log;
        auto events = read_trace(dir / "trace.jsonl"); // every line whole JSON
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back()["event"], "exit");
        EXPECT_EQ(events.back()["reason"], signal == SIGTERM ? "SIGTERM" : "SIGINT");
        EXPECT_EQ(events.back()["status"], 128 + signal);
        EXPECT_TRUE(std::filesystem::exists(dir / "screens/final.png"));
    }
}

struct BadInput {
    const char *what;
    std::vector<std::string> args;
    int status;
};

TEST(SimCli, BadInputGivesOneLineAndNonZeroStatusAndWritesNothing) {
    TempDir dir;
    itest::write_file(dir / "bad.toml", "screen.width = [\n");
    itest::write_file(dir / "unknown.toml", "[screen]\nwidht = 100\n");
    itest::write_file(dir / "wrong_type.toml", "sim.present = \"yes\"\n");
    const BadInput cases[] = {
        {"malformed profile", {"--profile", dir / "bad.toml"}, 1},
        {"unknown profile key", {"--profile", dir / "unknown.toml"}, 1},
        {"wrong type in profile", {"--profile", dir / "wrong_type.toml"}, 1},
        {"missing profile", {"--profile", dir / "none.toml"}, 1},
        {"unknown --set key", {"--set", "screen.depth=16"}, 2},
        {"--set without value", {"--set", "screen.width"}, 2},
        {"unknown --at action", {"--at", "100:dance"}, 2},
        {"bad --at time", {"--at", "soon:rsk"}, 2},
        {"bad key code", {"--at", "100:key-down:x"}, 2},
        {"missing drive folder", {"--drive", "E=" + dir / "nowhere"}, 2},
        {"unknown drive letter", {"--drive", "Q=" + dir.path()}, 2},
        {"unknown flag", {"--frobnicate"}, 2},
        {"bad timeout", {"--timeout", "-4"}, 2},
    };
    for (const BadInput &c : cases) {
        std::vector<std::string> args = c.args;
        for (const char *output : {"--log", "--trace", "--screens"}) {
            args.push_back(output);
            args.push_back(dir / (std::string(output + 2) + "-out"));
        }
        auto result = run_process(sim(args));
        EXPECT_EQ(result.status, c.status) << c.what << ": " << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1)
            << c.what << ": " << result.err;
        EXPECT_EQ(result.err.rfind("launcher-sim: ", 0), 0u) << c.what;
        for (const char *output : {"log-out", "trace-out", "screens-out"}) {
            EXPECT_FALSE(std::filesystem::exists(dir / output)) << c.what << " wrote " << output;
        }
    }
}

} // namespace
