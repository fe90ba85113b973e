// launcher-sim under small limits of the process, set by a shell's ulimit before it starts: too
// few file descriptors or too little address space ends the run with one line naming the
// limit and status 1, never a signal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/run_process.h"
#include "support/servers.h"

namespace resource_limits_test {

using itest::BIN;
using itest::run_process;
using itest::TempDir;

// argv run by a shell that sets the limit first (ulimit -n 8, ulimit -v 40960).
std::vector<std::string> limited(const std::string &limit, std::vector<std::string> argv) {
    argv.insert(argv.begin(), {"/bin/sh", "-c", "ulimit " + limit + " && exec \"$0\" \"$@\""});
    return argv;
}

// A launcher-sim without the sanitizers, which reserve terabytes of address space and so
// cannot start under any useful ulimit -v: the build's own, or the one that
// LAUNCHER_SIM_UNSANITIZED names (./dev test hands its checks build's to the sanitized tests).
std::optional<std::string> unsanitized_launcher_sim() {
    if (const char *named = std::getenv("LAUNCHER_SIM_UNSANITIZED"); named != nullptr) {
        return std::string(named);
    }
    if (LAUNCHER_SANITIZED) {
        return std::nullopt;
    }
    return std::string(LAUNCHER_SIM);
}

TEST(ResourceLimits, TooFewFileDescriptorsEndTheRunInOneLineWithStatusOne) {
    TempDir dir;
    std::filesystem::create_directories(dir / "phone");
    for (int descriptors : {6, 8, 10, 40}) {
        SCOPED_TRACE(descriptors);
        auto result = run_process(
            limited("-n " + std::to_string(descriptors),
                    {LAUNCHER_SIM, "--drive", "C=" + dir / "phone", "--log", dir / "log.txt",
                     "--trace", dir / "trace.jsonl", "--timeout", "5", "--quiet"}),
            std::chrono::seconds(30));
        EXPECT_EQ(result.status, 1) << result.err; // -1: ended by a signal
        EXPECT_EQ(itest::line_count(result.err), 1u) << result.err;
        EXPECT_NE(result.err.find("launcher-sim: too few file descriptors: ulimit -n allows " +
                                  std::to_string(descriptors) + ","),
                  std::string::npos)
            << result.err;
    }
}

// From too little to start at all up to enough for a whole first run (the download of the
// signed module from nginx, its check, install and start, and its exit): each limit either
// lets the run end as a phone's would, or ends it in one line that names it.
TEST(ResourceLimits, LittleAddressSpaceEndsTheRunInOneLineOrLetsItRunNeverASignal) {
    const std::optional<std::string> sim = unsanitized_launcher_sim();
    if (!sim) {
        GTEST_SKIP() << "launcher-sim is built with the sanitizers, which cannot start under a "
                        "small ulimit -v; LAUNCHER_SIM_UNSANITIZED names one without them";
    }
    TempDir dir;
    std::filesystem::create_directories(dir / "res");
    ASSERT_EQ(run_process({BIN + "/smtool", "keygen", "--no-password", dir / "key"}).status, 0);
    std::filesystem::copy_file(dir / "key.pub", dir / "res/sm.pub");
    itest::Nginx nginx(dir / "nginx");
    // The sample module of the same build: one built with the sanitizers does not load into a
    // process without them.
    const std::string module = std::filesystem::path(*sim).parent_path() / "sample-store.hsm";
    auto sign = run_process({BIN + "/smtool", "sign", "--key", dir / "key.key", "--in", module,
                             "--out", dir / "nginx/www/ASInit", "--version", "1"});
    ASSERT_EQ(sign.status, 0) << sign.err;
    itest::write_file(dir / "res/cfg", "<url>" + nginx.url("ASInit?Building=limits") + "</url>");
    itest::write_file(dir / "script", "500 exit\n");
    int ended_in_a_line = 0;
    int ran = 0;
    for (int mib = 16; mib <= 64; mib += 4) {
        const std::string limit = "-v " + std::to_string(mib * 1024);
        SCOPED_TRACE(limit);
        // Below what the program's own libraries take, the system's loader refuses it before
        // any of launcher-sim runs (status 127): nothing of this system's to test there.
        if (run_process(limited(limit, {*sim, "--version"})).status != 0) {
            continue;
        }
        std::filesystem::remove_all(dir / "card");
        std::filesystem::create_directories(dir / "card");
        auto result = run_process(
            limited(limit, {*sim, "--drive", "E=" + dir / "card", "--res", dir / "res", "--set",
                            "module.script=" + dir / "script", "--set", "time.speed=100", "--log",
                            dir / "log.txt", "--timeout", "60", "--quiet"}),
            std::chrono::seconds(30));
        ASSERT_NE(result.status, -1) << "ended by a signal: " << result.err;
        if (result.status == 1) {
            EXPECT_EQ(itest::line_count(result.err), 1u) << result.err;
            EXPECT_NE(result.err.find("; ulimit -v allows " + std::to_string(mib * 1024) + " KiB"),
                      std::string::npos)
                << result.err;
            ++ended_in_a_line;
        } else {
            // What a phone short of memory does: a load refused, a message on the screen.
            EXPECT_TRUE(result.status == 0 || result.status == 3) << result.err;
            EXPECT_TRUE(result.err.empty()) << result.err;
            ran += result.status == 0;
        }
    }
    EXPECT_GT(ended_in_a_line, 0) << "no limit was small enough to stop a run";
    EXPECT_GT(ran, 0) << "no limit was large enough for a whole run";
}

} // namespace resource_limits_test
