// The fault soak: one signed module downloaded by launcher-sim over and over from the fault
// server on 127.0.0.1, every attempt with a fault drawn by a fixed seed, launcher-sim killed
// with SIGKILL at random points in between, all on one memory card. At the end the module on
// the card is the served one byte for byte, no file but that one was ever loaded, and no write
// landed past the end of the file. A bounded number of attempts and runs, on a phone clock
// that runs fast so that the downloader's watchdogs pass in milliseconds.
//
// What decides is what happened, not what was planned: a kill meant for the download may land
// after the good attempt was installed (and even loaded), and then that run is a finished one.
// A last run that is not killed shows the installed module loading once and exiting.
//
// ./dev test runs kQuickAttempts attempts; SOAK=full runs kFullAttempts.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/fault_server.h"
#include "support/run_process.h"
#include "support/trace_file.h"

namespace fault_soak_test {

using itest::FaultRequest;
using itest::FaultScript;
using itest::TempDir;

using itest::BIN;

constexpr int kQuickAttempts = 60;
constexpr int kFullAttempts = 200;
constexpr uint32_t kSeed = 20240611;
// The phone's clock runs this many times faster: the data watchdog (10 s) passes in 10 ms,
// the minute before a failed download is tried again in 60 ms.
constexpr int kSpeed = 1000;
// A run not killed ends after this many phone seconds (tenths of a second of the test's) at
// most; one that comes once the faults are over has time to install the module.
constexpr int kRunTimeoutMin = 200;
constexpr int kRunTimeoutMax = 2000;
constexpr int kFinalRunTimeout = 10000;
constexpr int kStallMs = 60;   // a stall well past the data watchdog
constexpr int kSlowBytes = 40; // a slow body: this many bytes, one at a time
constexpr int kSlowPauseMs = 1;

enum Fault {
    kCut,
    kStall,
    kReset,
    kOkToRange,
    kUnsatisfiable,
    kGarbageHeaders,
    kWrongContentRange,
    kSlowBody,
    kFaultKinds,
};
const char *const kFaultNames[kFaultKinds] = {
    "cut at an offset",
    "stall past the watchdog",
    "reset",
    "200 to a range",
    "416",
    "garbage headers",
    "wrong Content-Range",
    "slow byte-at-a-time body",
};

int attempts_wanted() {
    const char *soak = std::getenv("SOAK");
    return soak != nullptr && std::string(soak) == "full" ? kFullAttempts : kQuickAttempts;
}

// The faults of the first attempts, drawn once; each attempt also has its own generator for
// where it cuts, so that what a connection gets depends only on its index.
struct FaultPlan {
    std::vector<Fault> kinds;

    explicit FaultPlan(int attempts) {
        std::mt19937 draw(kSeed);
        std::uniform_int_distribution<int> kind(0, kFaultKinds - 1);
        for (int i = 0; i < attempts; ++i) {
            kinds.push_back(static_cast<Fault>(kind(draw)));
        }
    }
    static std::mt19937_64 detail(int index) {
        return std::mt19937_64(static_cast<uint64_t>(kSeed) * 1000003u +
                               static_cast<uint64_t>(index));
    }
};

// Some of the rest of the file from first, never all of it: a faulty attempt never completes.
size_t partial_length(std::mt19937_64 &draw, size_t first, size_t size) {
    size_t left = size > first ? size - first : 0;
    return left <= 1 ? 0 : std::uniform_int_distribution<size_t>(0, left - 1)(draw);
}

FaultScript faulty_reply(Fault kind, int index, const std::string &file,
                         const FaultRequest &request) {
    std::mt19937_64 draw = FaultPlan::detail(index);
    const size_t size = file.size();
    const size_t first = static_cast<size_t>(std::max<int64_t>(request.offset, 0));
    const size_t at = std::min(first, size);
    const std::string head = itest::head_206(file, at);
    const std::string some = file.substr(at, partial_length(draw, at, size));
    switch (kind) {
    case kCut:
        return {itest::send_bytes(head + some), itest::close_connection()};
    case kStall:
        return {itest::send_bytes(head + some), itest::stall(kStallMs), itest::close_connection()};
    case kReset:
        return {itest::send_bytes(head + some), itest::reset_connection()};
    case kOkToRange: // the whole file from its start, whatever was asked
        return {itest::send_bytes(itest::head_200(size) +
                                  file.substr(0, partial_length(draw, 0, size))),
                itest::close_connection()};
    case kUnsatisfiable:
        return {itest::send_bytes("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" +
                                  std::to_string(size) + "\r\n\r\n"),
                itest::close_connection()};
    case kGarbageHeaders:
        if (std::uniform_int_distribution<int>(0, 1)(draw) == 0) {
            return {itest::send_bytes("\x16\x03\x01 not HTTP at all\r\n\r\n" + some),
                    itest::close_connection()};
        }
        return {itest::send_bytes("HTTP/1.1 206 Partial Content\r\nX-Junk: \x01\x7f\xff\r\n"
                                  "no colon here\r\n: empty name\r\n" +
                                  head.substr(head.find("\r\n") + 2) + some),
                itest::close_connection()};
    case kWrongContentRange: {
        // Either it starts after the offset asked for, or it claims the file ends within the
        // next hundred bytes while the whole rest follows: nothing may land past that end.
        const std::string total = std::to_string(size);
        if (std::uniform_int_distribution<int>(0, 1)(draw) == 0 || at + 100 >= size) {
            return {itest::send_bytes("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " +
                                      std::to_string(at + 1) + "-" + std::to_string(size - 1) +
                                      "/" + total + "\r\n\r\n" + some),
                    itest::close_connection()};
        }
        return {itest::send_bytes("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " +
                                  std::to_string(at) + "-" + std::to_string(at + 99) + "/" +
                                  std::to_string(at + 100) + "\r\n\r\n" + file.substr(at)),
                itest::close_connection()};
    }
    case kSlowBody:
    default: {
        FaultScript script = {itest::send_bytes(head)};
        for (size_t i = 0; i < kSlowBytes && at + i + 1 < size; ++i) {
            script.push_back(itest::send_bytes(file.substr(at + i, 1)));
            script.push_back(itest::stall(kSlowPauseMs));
        }
        script.push_back(itest::close_connection());
        return script;
    }
    }
}

// The rest of the file, as a good server sends it.
FaultScript good_reply(const std::string &file, const FaultRequest &request) {
    const size_t size = file.size();
    const size_t first = static_cast<size_t>(std::max<int64_t>(request.offset, 0));
    if (request.offset >= 0 && first >= size) {
        return {itest::send_bytes("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" +
                                  std::to_string(size) + "\r\n\r\n")};
    }
    return {itest::send_bytes(itest::head_206(file, first) + file.substr(first))};
}

// "download(206) 4096/300000" lines of the log: the bytes on storage never pass the total.
void expect_log_within_totals(const std::string &log, int run) {
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line.back() != '\r') {
            continue; // the last line of a killed run may be cut short
        }
        size_t at = line.find("download(");
        size_t close = line.find(") ", at);
        size_t slash = line.find('/', close);
        if (at == std::string::npos || close == std::string::npos || slash == std::string::npos) {
            continue;
        }
        long long done = std::atoll(line.c_str() + close + 2);
        long long total = std::atoll(line.c_str() + slash + 1);
        if (total > 0) {
            EXPECT_LE(done, total) << "run " << run << ": " << line;
        }
    }
}

TEST(FaultSoak, EveryAttemptFaultyAndKillsBetweenThenTheModuleByteForByte) {
    TempDir dir;
    std::filesystem::create_directories(dir / "card");
    std::filesystem::create_directories(dir / "res");
    auto made = itest::run_process({BIN + "/smtool", "keygen", "--no-password", dir / "key"});
    ASSERT_EQ(made.status, 0) << made.err;
    std::filesystem::copy_file(dir / "key.pub", dir / "res/sm.pub");
    auto sign = itest::run_process({BIN + "/smtool", "sign", "--key", dir / "key.key", "--in",
                                    BIN + "/sample-store.hsm", "--out", dir / "served.vsm",
                                    "--release", "1"});
    ASSERT_EQ(sign.status, 0) << sign.err;
    const std::string served = itest::read_file(dir / "served.vsm");
    itest::write_file(dir / "script", "500 exit\n");

    const int attempts = attempts_wanted();
    const FaultPlan plan(attempts);
    itest::FaultServer server([&](int index, const FaultRequest &request) {
        return index < attempts
                   ? faulty_reply(plan.kinds[static_cast<size_t>(index)], index, served, request)
                   : good_reply(served, request);
    });
    itest::write_file(dir / "res/cfg", "<url>" + server.url("ASInit?Building=target_zun") +
                                           "</url>\r\n<tcard>true</tcard>\r\n");
    const std::string installed = dir / "card/mre/vesksm.vsm";
    const std::string temp_path = "E:\\mre\\vesksm.tmp";

    std::mt19937 draw(kSeed + 1);
    int kills = 0;
    int kills_after_install = 0;
    int runs = 0;
    int loads = 0;
    bool done = false;
    bool finished_by_a_kill = false;
    int last_run_loads = 0;
    const auto started = std::chrono::steady_clock::now();
    // Bounded: every run makes at least one request or ends the soak, so this many runs are
    // more than enough.
    for (int run = 0; run < 2 * attempts + 20 && !done; ++run) {
        ++runs;
        const size_t before = server.requests().size();
        // While faulty attempts are left, most runs are killed after a few more requests and a
        // few more milliseconds; the others run until the module is in or their time is up.
        const bool faults_left = before < static_cast<size_t>(attempts);
        const bool kill = faults_left && std::uniform_int_distribution<int>(0, 3)(draw) != 0;
        const int timeout =
            faults_left ? std::uniform_int_distribution<int>(kRunTimeoutMin, kRunTimeoutMax)(draw)
                        : kFinalRunTimeout;
        const size_t kill_after = before + std::uniform_int_distribution<size_t>(1, 6)(draw);
        const auto extra =
            std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 20)(draw));
        std::optional<std::chrono::steady_clock::time_point> reached;
        itest::SignalWhen when{kill ? SIGKILL : 0, [&] {
                                   if (!reached && server.requests().size() >= kill_after) {
                                       reached = std::chrono::steady_clock::now();
                                   }
                                   return reached &&
                                          std::chrono::steady_clock::now() >= *reached + extra;
                               }};
        auto result = itest::run_process(
            {LAUNCHER_SIM, "--drive", "E=" + dir / "card", "--res", dir / "res", "--set",
             "module.script=" + dir / "script", "--set", "time.speed=" + std::to_string(kSpeed),
             "--set", "storage.commit=\"flush\"", "--log", dir / "log.txt", "--trace",
             dir / "trace.jsonl", "--timeout", std::to_string(timeout), "--quiet"},
            std::chrono::seconds(30), "", when);
        kills += result.status == -1 ? 1 : 0;
        ASSERT_FALSE(result.timed_out) << "run " << run;
        ASSERT_TRUE(result.status == 0 || result.status == -1 || result.status == 3)
            << "run " << run << " ended with " << result.status << ": " << result.err;

        // Whatever happened, the module path holds the served file or nothing.
        if (std::filesystem::exists(installed)) {
            ASSERT_TRUE(itest::read_file(installed) == served) << "run " << run;
        }
        std::map<int64_t, std::string> written_paths; // handle -> path, from file_open
        int run_loads = 0;
        for (const auto &event : itest::read_trace(dir / "trace.jsonl", true)) {
            if (event["event"] == "file_open") {
                written_paths[event["handle"].get<int64_t>()] = event["path"];
            } else if (event["event"] == "file_write" &&
                       written_paths[event["handle"].get<int64_t>()] == temp_path) {
                EXPECT_LE(event["end"].get<int64_t>(), static_cast<int64_t>(served.size()))
                    << "run " << run << ": a write past the end of the module";
            } else if (event["event"] == "sm_load") {
                ++run_loads;
                // Loaded only after the check, so only the served file.
                EXPECT_TRUE(itest::read_file(installed) == served) << "run " << run;
            }
        }
        EXPECT_LE(run_loads, 1) << "run " << run << " loaded the module more than once";
        loads += run_loads;
        last_run_loads = run_loads;
        expect_log_within_totals(itest::read_file(dir / "log.txt"), run);
        // A kill that came after the install ends a finished run all the same.
        const bool in_place = std::filesystem::exists(installed);
        finished_by_a_kill = result.status == -1 && in_place;
        kills_after_install += finished_by_a_kill ? 1 : 0;
        done = result.status == 0 || finished_by_a_kill;
    }
    ASSERT_TRUE(done) << "the module was not installed after " << runs << " runs";
    if (finished_by_a_kill) {
        // The installed module, on a phone started again, is loaded and runs to its exit.
        ++runs;
        auto last = itest::run_process({LAUNCHER_SIM, "--drive", "E=" + dir / "card", "--res",
                                        dir / "res", "--set", "module.script=" + dir / "script",
                                        "--set", "time.speed=" + std::to_string(kSpeed), "--trace",
                                        dir / "trace.jsonl", "--timeout",
                                        std::to_string(kFinalRunTimeout), "--quiet"},
                                       std::chrono::seconds(30));
        EXPECT_EQ(last.status, 0) << last.err;
        last_run_loads = 0;
        for (const auto &event : itest::read_trace(dir / "trace.jsonl")) {
            last_run_loads += event["event"] == "sm_load" ? 1 : 0;
        }
        loads += last_run_loads;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_TRUE(itest::read_file(installed) == served) << "byte for byte";
    EXPECT_FALSE(std::filesystem::exists(dir / "card/mre/vesksm.tmp"));
    // The last run loads the good file once; before it only a run killed after the install may
    // have come to its load.
    EXPECT_EQ(last_run_loads, 1) << "the last run loads the good file once";
    EXPECT_LE(loads, finished_by_a_kill ? 2 : 1) << "nothing was loaded before the install";
    const std::vector<FaultRequest> requests = server.requests();
    EXPECT_GE(requests.size(), static_cast<size_t>(attempts)) << "every fault was served";

    std::ostringstream figures;
    figures << "fault soak: " << attempts << " faulty attempts of a " << served.size()
            << "-byte module" << (attempts == kFullAttempts ? "" : " (SOAK=full runs 200)")
            << ", then " << requests.size() - std::min<size_t>(requests.size(), attempts)
            << " good one(s); " << runs << " runs of launcher-sim, " << kills
            << " killed with SIGKILL (" << kills_after_install << " after the install); "
            << std::fixed;
    figures.precision(2);
    figures << static_cast<double>(server.bytes_sent()) / static_cast<double>(served.size())
            << " module sizes on the wire; " << seconds << " s\nfault soak: faults by kind:";
    std::vector<int> by_kind(kFaultKinds, 0);
    for (size_t i = 0; i < std::min<size_t>(requests.size(), attempts); ++i) {
        ++by_kind[plan.kinds[i]];
    }
    for (int k = 0; k < kFaultKinds; ++k) {
        figures << (k == 0 ? " " : ", ") << kFaultNames[k] << " " << by_kind[k];
    }
    figures << "\n";
    std::fputs(figures.str().c_str(), stdout);
    // ./dev test shows the figures after ctest, which keeps a passing test's output to itself.
    std::ofstream(std::string(BIN_DIR) + "/../fault-soak.txt") << figures.str();
}

} // namespace fault_soak_test
