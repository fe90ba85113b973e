// launcher-sim as a process with the signed sample store module: the module check at paint,
// load failures, the phone checks, the module's commands, and the download of the module
// from real servers on 127.0.0.1 (nginx, tinyproxy, the tests' fault server), each case read
// from the trace, the log and the files on the card.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/fault_server.h"
#include "support/run_process.h"
#include "support/servers.h"
#include "support/small_card.h"
#include "support/stalling_relay.h"
#include "support/trace_file.h"

namespace launcher_visit_test {

using itest::run_process;
using itest::TempDir;
using Lines = std::vector<std::string>;

using itest::BIN;

// One phone: a card (E), the phone's own drive (C) with two applications, the launcher's
// resources with a key made for the test, and the sample module signed with it.
class Visit : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(dir / "card/mre");
        std::filesystem::create_directories(dir / "phone/apps");
        std::filesystem::create_directories(dir / "res");
        itest::write_file(dir / "phone/apps/game.vxp", "an application");
        itest::write_file(dir / "phone/apps/game.jar", "a Java application");
        itest::write_file(dir / "phone/apps/hello.vxp", "the demo's application");
        auto made = run_process({BIN + "/smtool", "keygen", "--no-password", dir / "test"});
        ASSERT_EQ(made.status, 0) << made.err;
        std::filesystem::copy_file(dir / "test.pub", dir / "res/sm.pub");
        signed_module = dir / "signed.vsm";
        auto sign =
            run_process({BIN + "/smtool", "sign", "--key", dir / "test.key", "--in",
                         BIN + "/sample-store.hsm", "--out", signed_module, "--release", "1"});
        ASSERT_EQ(sign.status, 0) << sign.err;
    }

    void place(const std::string &where) {
        std::filesystem::create_directories(std::filesystem::path(where).parent_path());
        std::filesystem::copy_file(signed_module, where,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    // The launcher's configuration; url is where it downloads the module from.
    void configure(const std::string &extra,
                   const std::string &url = "http://127.0.0.1:9/vesk/ASInit?Building=target_zun") {
        itest::write_file(dir / "res/cfg", "<url>" + url +
                                               "</url>\r\n"
                                               "<fcolor>16777215</fcolor>\r\n"
                                               "<bcolor>3901618</bcolor>\r\n" +
                                               extra);
    }
    void script(const std::string &lines) { itest::write_file(dir / "script", lines); }

    // Runs launcher-sim on this phone; the trace and log are read back afterwards.
    itest::ProcessResult run(std::vector<std::string> extra, const char *timeout = "20",
                             const itest::SignalWhen &send = {}) {
        std::vector<std::string> args = {LAUNCHER_SIM,
                                         "--drive",
                                         "E=" + dir / "card",
                                         "--drive",
                                         phone_drive ? "C=" + dir / "phone" : "",
                                         "--res",
                                         dir / "res",
                                         "--set",
                                         "module.script=" + dir / "script",
                                         "--set",
                                         "host.app_return_ms=300",
                                         "--log",
                                         dir / "log.txt",
                                         "--trace",
                                         dir / "trace.jsonl",
                                         "--timeout",
                                         timeout,
                                         "--set",
                                         "storage.commit=\"flush\"",
                                         "--quiet"};
        args.insert(args.end(), extra.begin(), extra.end());
        if (!phone_drive) { // a phone without a drive of its own: the card or nothing
            args.erase(args.begin() + 3, args.begin() + 5);
        }
        auto result = run_process(args, std::chrono::seconds(60), "", send);
        // A run killed with SIGKILL may leave its last line cut short.
        events = itest::read_trace(dir / "trace.jsonl", true);
        messages.clear();
        std::istringstream log(itest::read_file(dir / "log.txt"));
        for (std::string line; std::getline(log, line);) {
            size_t pos = 0;
            for (int tabs = 0; tabs < 3 && pos != std::string::npos; ++tabs) {
                pos = line.find('\t', pos);
                pos = pos == std::string::npos ? pos : pos + 1;
            }
            std::string text = pos == std::string::npos ? line : line.substr(pos);
            if (!text.empty() && text.back() == '\r') {
                text.pop_back();
            }
            messages.push_back(text);
        }
        return result;
    }

    Lines field(const std::string &event, const std::string &name) const {
        Lines out;
        for (const auto &e : events) {
            if (e["event"] == event && e.contains(name)) {
                out.push_back(e[name].is_string() ? e[name].get<std::string>() : e[name].dump());
            }
        }
        return out;
    }
    // The texts of every frame, each frame's lines joined by " / ".
    Lines frames() const {
        Lines out;
        for (const auto &e : events) {
            if (e["event"] == "frame") {
                std::string joined;
                for (const auto &text : e["texts"]) {
                    joined += (joined.empty() ? "" : " / ") + text.get<std::string>();
                }
                out.push_back(joined);
            }
        }
        return out;
    }
    // The tick of the first connect at or after tick; -1 when none came.
    int64_t first_connect_from(int64_t tick) const {
        for (const auto &e : events) {
            if (e["event"] == "tcp_connect" && e["tick"].get<int64_t>() >= tick) {
                return e["tick"].get<int64_t>();
            }
        }
        return -1;
    }
    // Ticks of the events with this name.
    std::vector<int64_t> ticks(const std::string &event) const {
        std::vector<int64_t> out;
        for (const auto &e : events) {
            if (e["event"] == event) {
                out.push_back(e["tick"].get<int64_t>());
            }
        }
        return out;
    }
    std::vector<int64_t> paint_ticks() const {
        std::vector<int64_t> out;
        for (const auto &e : events) {
            if (e["event"] == "sysevt" && e["name"] == "VM_MSG_PAINT") {
                out.push_back(e["tick"].get<int64_t>());
            }
        }
        return out;
    }
    Lines logged(const std::string &prefix) const {
        Lines out;
        for (const std::string &line : messages) {
            if (line.rfind(prefix, 0) == 0) {
                out.push_back(line);
            }
        }
        return out;
    }
    Lines commands() const {
        Lines out;
        for (const std::string &line : logged("on_process_command : cmd = ")) {
            out.push_back(line.substr(27));
        }
        return out;
    }

    // Bytes read by the launcher in the ticks [from, to).
    uint64_t received_between(int64_t from, int64_t to) const {
        uint64_t n = 0;
        for (const auto &e : events) {
            if (e["event"] == "tcp_read" && e["tick"].get<int64_t>() >= from &&
                e["tick"].get<int64_t>() < to && e["got"].get<int64_t>() > 0) {
                n += static_cast<uint64_t>(e["got"].get<int64_t>());
            }
        }
        return n;
    }
    // The sample module signed with the test's key, its payload padded to at least size bytes.
    std::string signed_sample(const std::string &name, const std::string &payload,
                              size_t size = 0) {
        std::string bytes = itest::read_file(BIN + "/" + payload);
        bytes.resize(std::max(bytes.size(), size), '\0');
        itest::write_file(dir / (name + ".hsm"), bytes);
        auto sign =
            run_process({BIN + "/smtool", "sign", "--key", dir / "test.key", "--in",
                         dir / (name + ".hsm"), "--out", dir / (name + ".vsm"), "--version", "1"});
        EXPECT_EQ(sign.status, 0) << sign.err;
        return itest::read_file(dir / (name + ".vsm"));
    }

    TempDir dir;
    bool phone_drive = true; // C is mapped
    std::string signed_module;
    std::vector<nlohmann::json> events;
    Lines messages;
};

TEST_F(Visit, AValidModuleOnTheCardRunsWithoutADownloadAndItsExitEndsTheLauncher) {
    configure("");
    place(dir / "card/mre/vesksm.vsm");
    script("1000 exit\n");
    auto result = run({});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(logged("http_download").empty());
    EXPECT_EQ(field("sm_load", "path"), Lines({"E:\\mre\\vesksm.vsm"}));
    EXPECT_EQ(commands(), Lines({"sm:started", "exit", "sm:exited"}));
    // The exit entry once, and the unload only after it.
    size_t exit_entry = events.size(), unload = events.size();
    for (size_t i = 0; i < events.size(); ++i) {
        if (events[i]["event"] == "sm_call" && events[i]["index"] == 2) {
            EXPECT_EQ(exit_entry, events.size()) << "the exit entry is called once";
            exit_entry = i;
        } else if (events[i]["event"] == "sm_unload") {
            unload = i;
        }
    }
    EXPECT_LT(exit_entry, unload);
    EXPECT_LT(unload, events.size());
    EXPECT_EQ(field("exit", "reason"), Lines({"exit_app"}));
    EXPECT_EQ(frames().front(), ""); // the logo alone
}

TEST_F(Visit, TheDemoScriptRunsAWholeVisit) {
    configure("");
    place(dir / "card/mre/vesksm.vsm");
    std::filesystem::copy_file(std::string(SOURCE_DIR) + "/examples/store-module/demo.script",
                               dir / "script");
    auto result = run({});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(field("sm_load", "path"),
              Lines({"E:\\mre\\vesksm.vsm", "E:\\mre\\vesksm.vsm", "E:\\mre\\common\\vesksm.vsm",
                     "E:\\mre\\vesksm.vsm"}));
    EXPECT_EQ(field("app_start", "path"), Lines({"C:\\apps\\hello.vxp"}));
    EXPECT_TRUE(itest::read_file(dir / "card/mre/common/vesksm.vsm") ==
                itest::read_file(signed_module))
        << "the module's copy of itself";
    EXPECT_EQ(commands(), Lines({"sm:started", "run:C:\\apps\\hello.vxp", "sm:exited", "sm:started",
                                 "sm:restart", "sm:exited", "sm:started", "sm:reload", "sm:exited",
                                 "sm:started", "exit", "sm:exited"}));
}

struct RunCase {
    const char *path;
    bool force_quit;
    const char *kind;
};

TEST_F(Visit, RunStartsTheApplicationAndTheModuleComesBackUnlessForceQuitIsOn) {
    const RunCase cases[] = {
        {"C:\\apps\\game.vxp", false, "mre"},
        {"C:\\apps\\game.jar", false, "java"},
        {"C:\\apps\\game.vxp", true, "mre"},
        {"C:\\apps\\game.jar", true, "java"},
    };
    place(dir / "card/mre/vesksm.vsm");
    for (const RunCase &c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.force_quit ? " force quit" : ""));
        configure(c.force_quit ? "<force quit>true</force quit>\r\n" : "");
        script(std::string("500 run:") + c.path + "\n500 exit\n");
        auto result = run({});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(field("app_start", "path"), Lines({c.path}));
        EXPECT_EQ(field("app_start", "kind"), Lines({c.kind}));
        EXPECT_EQ(field("app_start", "parent"), Lines({"1"}));
        EXPECT_EQ(logged("vm_start_app ").size(), 1u);
        if (c.force_quit) {
            // The launcher ends right after the start: the module is not loaded again.
            EXPECT_EQ(field("sm_load", "path").size(), 1u);
            EXPECT_EQ(commands(), Lines({"sm:started", std::string("run:") + c.path, "sm:exited"}));
        } else {
            // The application hides the launcher and gives the screen back: loaded again, and
            // the script goes on to its exit.
            EXPECT_EQ(field("sysevt", "name").at(2), "VM_MSG_HIDE");
            EXPECT_EQ(field("sm_load", "path").size(), 2u);
            EXPECT_EQ(commands().back(), "sm:exited");
            EXPECT_EQ(commands().size(), 6u);
        }
    }
}

TEST_F(Visit, TextsTheLauncherDoesNotTakeLeaveTheModuleRunning) {
    configure("");
    place(dir / "card/mre/vesksm.vsm");
    script("500 exit:x\n500 sm:exited\n500 Exit\n500 exit\n");
    auto result = run({});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(commands(),
              Lines({"sm:started", "exit:x", "sm:exited", "Exit", "exit", "sm:exited"}));
    EXPECT_EQ(field("sm_unload", "handle").size(), 1u);
    EXPECT_EQ(field("sm_call", "arg").size(), 1u); // started once
}

struct LoadFault {
    int code;
    const char *shown;
};

TEST_F(Visit, LoadFailuresShowTheirMessageAndTheNextPaintLoadsAgain) {
    const LoadFault cases[] = {
        {-5, "out of memory / please close some applications!"},
        {-6, "out of memory / please close some applications!"},
        {-3, "system error!"},
    };
    configure("");
    place(dir / "card/mre/vesksm.vsm");
    script("500 exit\n");
    for (const LoadFault &c : cases) {
        SCOPED_TRACE(c.code);
        auto result =
            run({"--set", "faults.sm_load=[" + std::to_string(c.code) + "]", "--at", "800:show"});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(field("sm_load", "result").size(), 2u);
        EXPECT_EQ(field("sm_load", "result").front(), std::to_string(c.code));
        EXPECT_EQ(frames().at(1), c.shown);
        EXPECT_EQ(commands(), Lines({"sm:started", "exit", "sm:exited"}));
    }
}

TEST_F(Visit, ACallTheProfileFailsFailsOnceAsThePhoneFailsItAndIsTraced) {
    configure("");
    place(dir / "card/mre/vesksm.vsm");
    script("500 exit\n");
    auto result = run({"--set", "faults.fail_call=vm_sm_load:1:no-memory", "--at", "800:show"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(field("fault", "op"), Lines({"vm_sm_load"}));
    EXPECT_EQ(field("fault", "kind"), Lines({"no-memory"}));
    EXPECT_EQ(frames().at(1), "out of memory / please close some applications!");
    EXPECT_EQ(field("sm_load", "path").size(), 1u); // the second load, which reached the host
    EXPECT_EQ(commands(), Lines({"sm:started", "exit", "sm:exited"}));
}

TEST_F(Visit, WithoutASimNothingButInsertSimHappens) {
    configure("");
    place(dir / "card/mre/vesksm.vsm");
    auto result = run({"--set", "sim.present=false", "--at", "500:show"}, "1");
    EXPECT_EQ(result.status, 3) << result.err;
    EXPECT_EQ(frames(), Lines({"insert sim", "insert sim"}));
    EXPECT_TRUE(field("sm_load", "path").empty());
    EXPECT_TRUE(logged("http_download").empty());
}

TEST_F(Visit, ANeededCardIsAskedForUntilItIsIn) {
    configure("<tcard>true</tcard>\r\n");
    // The card is out at start, so the launcher's drive is the phone's for the whole run.
    place(dir / "phone/mre/vesksm.vsm");
    script("500 exit\n");
    auto result = run({"--set", "card.present=false", "--at", "500:show", "--at", "800:card-in",
                       "--at", "900:show"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(frames().at(0), "Insert T-Card");
    EXPECT_EQ(frames().at(1), "Insert T-Card");
    EXPECT_EQ(field("sm_load", "path"), Lines({"C:\\mre\\vesksm.vsm"}));
}

TEST_F(Visit, FreeSpaceOf307200StartsADownloadAnd307199DoesNot) {
    configure("");
    auto little = run({"--set", "storage.free_e=307199"}, "1");
    EXPECT_EQ(little.status, 3) << little.err;
    EXPECT_EQ(frames().back(), "insufficient memory");
    EXPECT_EQ(logged("sys_driver_size="), Lines({"sys_driver_size=307199"}));
    EXPECT_TRUE(logged("http_download").empty());

    auto enough = run({"--set", "storage.free_e=307200"}, "1");
    EXPECT_EQ(enough.status, 3) << enough.err;
    EXPECT_EQ(frames().at(1), "downloading...");
    EXPECT_EQ(logged("http_download"), Lines({"http_download : E:\\mre\\vesksm.tmp, 1"}));
}

TEST_F(Visit, AModuleSignedWithAnotherKeyIsNeverLoaded) {
    configure("");
    auto other = run_process({BIN + "/smtool", "keygen", "--no-password", dir / "other"});
    ASSERT_EQ(other.status, 0) << other.err;
    auto sign = run_process({BIN + "/smtool", "sign", "--key", dir / "other.key", "--in",
                             BIN + "/sample-store.hsm", "--out", dir / "card/mre/vesksm.vsm",
                             "--release", "1"});
    ASSERT_EQ(sign.status, 0) << sign.err;
    auto result = run({}, "1");
    EXPECT_EQ(result.status, 3) << result.err;
    EXPECT_TRUE(field("sm_load", "path").empty());
    EXPECT_EQ(logged("http_download"), Lines({"http_download : E:\\mre\\vesksm.tmp, 1"}));
    // The log says why, naming both keys, and so does the summary of a run.
    Lines refused = logged("E:\\mre\\vesksm.vsm refused: ");
    ASSERT_EQ(refused.size(), 1u);
    const std::string why = refused[0].substr(refused[0].find(" refused: "));
    EXPECT_EQ(why.rfind(" refused: signed by key ", 0), 0u) << why;
    EXPECT_NE(why.find(", sm.pub holds "), std::string::npos) << why;
    auto told = run_process({LAUNCHER_SIM, "--drive", "E=" + dir / "card", "--res", dir / "res",
                             "--set", "time.speed=100", "--timeout", "1", "--log", dir / "told.txt",
                             "--summary-json", dir / "summary.json"});
    EXPECT_NE(told.err.find("\n  E:\\mre\\vesksm.vsm" + why + "\n"), std::string::npos) << told.err;
    // The refusal is counted with the loads refused, though the host was never asked to load.
    EXPECT_NE(told.err.find(" load(s) refused"), std::string::npos) << told.err;
    auto summary = nlohmann::json::parse(itest::read_file(dir / "summary.json"));
    EXPECT_GE(summary["store_module"]["loads_refused"], 1) << summary.dump();
    EXPECT_EQ(summary["store_module"]["loads"], 0) << summary.dump();
}

// ---- Downloads ----

// The percentages drawn, in order, from frames that show one.
std::vector<int> percentages(const Lines &frames) {
    std::vector<int> out;
    for (const std::string &frame : frames) {
        size_t open = frame.find(" / (");
        if (frame.rfind("downloading...", 0) == 0 && open != std::string::npos) {
            out.push_back(std::stoi(frame.substr(open + 4)));
        }
    }
    return out;
}

TEST_F(Visit, AFirstRunDownloadsTheModuleInstallsItByteForByteAndRunsIt) {
    itest::Nginx nginx(dir / "nginx");
    nginx.serve("ASInit", itest::read_file(signed_module));
    configure("", nginx.url("ASInit?Building=target_zun"));
    script("500 exit\n");
    auto result = run({});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(itest::read_file(dir / "card/mre/vesksm.vsm") == itest::read_file(signed_module))
        << "installed byte for byte";
    EXPECT_FALSE(std::filesystem::exists(dir / "card/mre/vesksm.tmp"));
    EXPECT_EQ(nginx.requests().size(), 1u);
    Lines shown = frames();
    EXPECT_EQ(shown.at(1), "downloading...");
    EXPECT_EQ(percentages(shown).back(), 100);
    EXPECT_EQ(field("sm_load", "path"), Lines({"E:\\mre\\vesksm.vsm"}));
    EXPECT_EQ(commands(), Lines({"sm:started", "exit", "sm:exited"}));
}

TEST_F(Visit, AModuleOfMoreThan21MBShowsPercentagesFrom0To100) {
    // Bytes after the host's payload are the launcher's: padding there, then the signature.
    std::string big = itest::read_file(BIN + "/sample-store.hsm") + std::string(22 << 20, '\0');
    itest::write_file(dir / "big.hsm", big);
    auto sign = run_process({BIN + "/smtool", "sign", "--key", dir / "test.key", "--in",
                             dir / "big.hsm", "--out", dir / "big.vsm", "--release", "1"});
    ASSERT_EQ(sign.status, 0) << sign.err;
    itest::Nginx nginx(dir / "nginx");
    nginx.serve("ASInit", itest::read_file(dir / "big.vsm"));
    configure("", nginx.url("ASInit?Building=target_zun"));
    script("500 exit\n");
    auto result = run({}, "40");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(itest::read_file(dir / "card/mre/vesksm.vsm") == itest::read_file(dir / "big.vsm"))
        << "installed byte for byte";
    std::vector<int> seen = percentages(frames());
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << ::testing::PrintToString(seen);
    EXPECT_GE(seen.front(), 0);
    EXPECT_EQ(seen.back(), 100);
}

TEST_F(Visit, RefusedDownloadsStopAtTheThirdAndAGoodFileIsInstalledAtTheNextPaint) {
    auto other = run_process({BIN + "/smtool", "keygen", "--no-password", dir / "other"});
    ASSERT_EQ(other.status, 0) << other.err;
    auto sign =
        run_process({BIN + "/smtool", "sign", "--key", dir / "other.key", "--in",
                     BIN + "/sample-store.hsm", "--out", dir / "foreign.vsm", "--release", "1"});
    ASSERT_EQ(sign.status, 0) << sign.err;
    const std::string foreign = itest::read_file(dir / "foreign.vsm");
    const std::string good = itest::read_file(signed_module);
    itest::FaultServer server([&](int index, const itest::FaultRequest &) -> itest::FaultScript {
        const std::string &file = index < 3 ? foreign : good;
        return {itest::send_bytes(itest::head_200(file.size()) + file)};
    });
    configure("", server.url("ASInit?Building=target_zun"));
    script("500 exit\n");
    auto result = run({"--at", "4000:show"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(logged("downloaded vsm is invalid"),
              Lines(3, "downloaded vsm is invalid, delete file"));
    EXPECT_EQ(logged("http_download : "), Lines({"http_download : E:\\mre\\vesksm.tmp, 1",
                                                 "http_download : E:\\mre\\vesksm.tmp, 0",
                                                 "http_download : E:\\mre\\vesksm.tmp, 0",
                                                 "http_download : E:\\mre\\vesksm.tmp, 0"}));
    EXPECT_EQ(server.requests().size(), 4u);
    Lines shown = frames();
    EXPECT_NE(std::find(shown.begin(), shown.end(), "load error and retry"), shown.end());
    // Never loaded while bad: the one load is of the good file, after the paint.
    EXPECT_EQ(field("sm_load", "path").size(), 1u);
    EXPECT_TRUE(itest::read_file(dir / "card/mre/vesksm.vsm") == good) << "byte for byte";
}

TEST_F(Visit, AnOlderModuleServedAfterANewerOneIsNeverLoadedAndTheNextNewerOneIsInstalled) {
    auto sign = [&](const char *version) {
        std::string out = dir / (std::string("v") + version + ".vsm");
        auto made = run_process({BIN + "/smtool", "sign", "--key", dir / "test.key", "--in",
                                 BIN + "/sample-store.hsm", "--out", out, "--release", version});
        EXPECT_EQ(made.status, 0) << made.err;
        return itest::read_file(out);
    };
    const std::string v5 = sign("5");
    const std::string v3 = sign("3");
    const std::string v6 = sign("6");
    // The path hands out version 5, then the older 3 three times, then 6.
    itest::FaultServer server([&](int index, const itest::FaultRequest &) -> itest::FaultScript {
        const std::string &file = index == 0 ? v5 : index <= 3 ? v3 : v6;
        return {itest::send_bytes(itest::head_200(file.size()) + file)};
    });
    configure("", server.url("ASInit?Building=target_zun"));
    script("500 exit\n");
    // The phone's clock runs ten times as fast: the paint long after the third refusal comes
    // soon.
    auto first = run({"--set", "time.speed=10"});
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_TRUE(itest::read_file(dir / "card/mre/vesksm.vsm") == v5);
    EXPECT_EQ(itest::read_file(dir / "card/mre/vesksm.ver").substr(0, 8),
              std::string("SMVR\x05\0\0\0", 8));

    // The module is gone from the card, so the next visit fetches it again. A paint every
    // 4 s of phone time: the first after the third refusal brings version 6 (the sanitizer
    // build takes longer than 4 s of phone time for three downloads and checks).
    std::filesystem::remove(dir / "card/mre/vesksm.vsm");
    std::vector<std::string> second_args = {"--set", "time.speed=10"};
    for (int at = 4000; at <= 40000; at += 4000) {
        second_args.insert(second_args.end(), {"--at", std::to_string(at) + ":show"});
    }
    auto second = run(second_args, "60");
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(logged("vsm version"), Lines(3, "vsm version 3 is older than the recorded 5"));
    EXPECT_EQ(logged("downloaded vsm is invalid"),
              Lines(3, "downloaded vsm is invalid, delete file"));
    Lines shown = frames();
    EXPECT_NE(std::find(shown.begin(), shown.end(), "load error and retry"), shown.end());
    EXPECT_EQ(server.requests().size(), 5u);
    // Version 3 was never loaded: the one load of this run is version 6, at the next paint.
    EXPECT_EQ(field("sm_load", "path"), Lines({"E:\\mre\\vesksm.vsm"}));
    EXPECT_TRUE(itest::read_file(dir / "card/mre/vesksm.vsm") == v6) << "byte for byte";
    EXPECT_EQ(itest::read_file(dir / "card/mre/vesksm.ver").substr(0, 8),
              std::string("SMVR\x06\0\0\0", 8));
    EXPECT_EQ(logged("vesksm.ver"), Lines({"vesksm.ver: version 6 recorded"}));
}

TEST_F(Visit, AServerThatClosesWithTheLastByteGivesOneDownloadAndOneStart) {
    const std::string good = itest::read_file(signed_module);
    itest::FaultServer server([&](int, const itest::FaultRequest &) -> itest::FaultScript {
        return {itest::send_bytes(itest::head_200(good.size()) + good), itest::close_connection()};
    });
    configure("", server.url("ASInit?Building=target_zun"));
    script("500 exit\n");
    auto result = run({});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(field("sm_load", "path").size(), 1u);
    EXPECT_EQ(field("sm_call", "arg").size(), 1u); // started once
    EXPECT_TRUE(itest::read_file(dir / "card/mre/vesksm.vsm") == good) << "byte for byte";
}

struct Interruption {
    const char *name;
    bool kill; // SIGKILL once bytes are on the card; otherwise the right soft key
};

TEST_F(Visit, ADownloadCutShortByAKillOrTheRightSoftKeyResumesAtTheNextRun) {
    const std::string good = itest::read_file(signed_module);
    const size_t first = 100000;
    for (const Interruption &c : {Interruption{"SIGKILL", true}, Interruption{"rsk", false}}) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir / "card");
        std::filesystem::create_directories(dir / "card");
        itest::FaultServer server([&](int, const itest::FaultRequest &r) -> itest::FaultScript {
            size_t at = r.offset < 0 ? 0 : static_cast<size_t>(r.offset);
            if (at == 0) {
                return {itest::send_bytes(itest::head_206(good, 0) + good.substr(0, first)),
                        itest::stall(30000)};
            }
            return {itest::send_bytes(itest::head_206(good, at) + good.substr(at))};
        });
        configure("", server.url("ASInit?Building=target_zun"));
        script("500 exit\n");
        std::string temp = dir / "card/mre/vesksm.tmp";
        itest::SignalWhen kill{SIGKILL, [&] {
                                   std::error_code ec;
                                   auto size = std::filesystem::file_size(temp, ec);
                                   return !ec && size >= first;
                               }};
        auto cut = c.kill ? run({}, "20", kill) : run({"--at", "1500:rsk"});
        EXPECT_EQ(cut.status, c.kill ? -1 : 0) << cut.err;
        std::string kept = itest::read_file(temp);
        EXPECT_EQ(kept.size(), first);
        EXPECT_TRUE(kept == good.substr(0, first)) << "the bytes that came stay on the card";

        auto again = run({});
        ASSERT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(server.offsets(), (std::vector<int64_t>{0, static_cast<int64_t>(first)}));
        EXPECT_TRUE(itest::read_file(dir / "card/mre/vesksm.vsm") == good) << "byte for byte";
    }
}

// A slow link: the body in a hundred pieces with a pause after each, so that the download is
// under way for a while. From the offset asked for, to the end.
itest::FaultScript slowly(const std::string &file, const itest::FaultRequest &r, int pause_ms) {
    const size_t piece = file.size() / 100 + 1;
    size_t at = r.offset < 0 ? 0 : static_cast<size_t>(r.offset);
    itest::FaultScript script = {itest::send_bytes(itest::head_206(file, at))};
    for (; at < file.size(); at += piece) {
        script.push_back(itest::send_bytes(file.substr(at, piece)));
        script.push_back(itest::stall(pause_ms));
    }
    return script;
}

TEST_F(Visit, ACardPulledOutDuringTheDownloadIsAskedForAndTheModuleInstalledOnceItIsBack) {
    const std::string good = itest::read_file(signed_module);
    itest::FaultServer server([&](int, const itest::FaultRequest &r) -> itest::FaultScript {
        return slowly(good, r, 10);
    });
    configure("<tcard>true</tcard>\r\n", server.url("ASInit?Building=target_zun"));
    script("500 exit\n");
    // The phone's clock runs 50 times faster: the whole file takes about 50 s of phone time
    // and the minute until the downloader tries again passes in a second of the test's. The
    // card is out from 15 s to 20 s, while the download is under way; the paint at 16 s
    // comes while it is out.
    auto result = run({"--set", "time.speed=50", "--at", "15000:card-out", "--at", "16000:show",
                       "--at", "20000:card-in", "--at", "21000:show"},
                      "400");
    ASSERT_EQ(result.status, 0) << result.err;
    Lines shown = frames();
    EXPECT_NE(std::find(shown.begin(), shown.end(), "Insert T-Card"), shown.end())
        << ::testing::PrintToString(shown);
    EXPECT_EQ(logged("downloader fails to write file").size(), 1u) << "the pull cut a write";
    EXPECT_TRUE(itest::read_file(dir / "card/mre/vesksm.vsm") == good) << "byte for byte";
    EXPECT_FALSE(std::filesystem::exists(dir / "card/mre/vesksm.tmp"));
    // What was written before the pull stays, and the requests after it ask from there on (a
    // busy machine may let the data watchdog restart the slow download once more).
    std::vector<int64_t> offsets = server.offsets();
    ASSERT_GE(offsets.size(), 2u);
    EXPECT_EQ(offsets.front(), 0);
    EXPECT_GT(offsets.at(1), 0) << ::testing::PrintToString(offsets);
    EXPECT_TRUE(std::is_sorted(offsets.begin(), offsets.end()))
        << ::testing::PrintToString(offsets);
    EXPECT_EQ(field("sm_load", "path"), Lines({"E:\\mre\\vesksm.vsm"}));
    // The pull is no network error, and the paint after the card is back resumes at once.
    EXPECT_EQ(std::find(shown.begin(), shown.end(), "network error!"), shown.end());
    EXPECT_LT(first_connect_from(20000), 22000) << "within a second of the paint at 21 s";
}

TEST_F(Visit, TheOperatorsProxyCarriesTheDownload) {
    itest::Nginx nginx(dir / "nginx");
    itest::Tinyproxy proxy(dir / "tinyproxy");
    nginx.serve("ASInit", itest::read_file(signed_module));
    configure("", nginx.url("ASInit?Building=target_zun"));
    script("500 exit\n");
    auto result = run(
        {"--set", "apn.proxy=\"127.0.0.1\"", "--set", "apn.port=" + std::to_string(proxy.port())});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(field("tcp_connect", "port"), Lines({std::to_string(proxy.port())}));
    ASSERT_EQ(nginx.requests().size(), 1u);
    EXPECT_NE(nginx.requests()[0].find("tinyproxy"), std::string::npos) << nginx.requests()[0];
    EXPECT_TRUE(itest::read_file(dir / "card/mre/vesksm.vsm") == itest::read_file(signed_module))
        << "installed byte for byte";
}

// A server that caps every response at 500000 bytes (HTTP lets a server send less than an
// open range asks for): each request starts where the card's bytes end, and the module is
// installed whole with no failure drawn.
TEST_F(Visit, AServerThatCapsItsRangesDeliversTheWholeModule) {
    const std::string good = itest::read_file(signed_module);
    const size_t cap = 500000;
    itest::FaultServer server([&](int, const itest::FaultRequest &r) -> itest::FaultScript {
        size_t first = r.offset < 0 ? 0 : static_cast<size_t>(r.offset);
        size_t last = std::min(first + cap, good.size()) - 1;
        return {itest::send_bytes(
            "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(first) + "-" +
            std::to_string(last) + "/" + std::to_string(good.size()) + "\r\nContent-Length: " +
            std::to_string(last + 1 - first) + "\r\n\r\n" + good.substr(first, last + 1 - first))};
    });
    configure("", server.url("ASInit?Building=target_zun"));
    script("500 exit\n");
    auto result = run({});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(itest::read_file(dir / "card/mre/vesksm.vsm") == good) << "byte for byte";
    std::vector<int64_t> expected;
    for (size_t at = 0; at < good.size(); at += cap) {
        expected.push_back(static_cast<int64_t>(at));
    }
    EXPECT_EQ(server.offsets(), expected);
    Lines shown = frames();
    EXPECT_EQ(std::find(shown.begin(), shown.end(), "network error!"), shown.end());
    EXPECT_EQ(percentages(shown).back(), 100);
}

// A card that takes no writes: the launcher says so and asks the server nothing, at this paint
// and the next.
TEST_F(Visit, AReadOnlyCardShowsInsufficientMemoryAndMakesNoRequest) {
    itest::Nginx nginx(dir / "nginx");
    nginx.serve("ASInit", itest::read_file(signed_module));
    configure("", nginx.url("ASInit?Building=target_zun"));
    auto result = run(
        {"--set", "storage.read_only_e=true", "--set", "time.speed=10", "--at", "5000:show"}, "10");
    EXPECT_EQ(result.status, 3) << result.err;
    EXPECT_EQ(frames(), Lines({"", "downloading...", "insufficient memory", "", "downloading...",
                               "insufficient memory"}));
    EXPECT_EQ(logged("fails to open file E:\\mre\\vesksm.tmp").size(), 2u);
    EXPECT_TRUE(nginx.requests().empty());
    EXPECT_TRUE(field("tcp_connect", "port").empty());
}

class FullCard : public Visit, public ::testing::WithParamInterface<itest::SmallCard::Kind> {};

// A card without room for the module: "insufficient memory" after the one request whose
// headers told the size, and nothing more until a paint; once room is made, the next paint
// resumes from the bytes on the card and installs the module.
TEST_P(FullCard, SaysInsufficientMemoryAndResumesOnceThereIsRoom) {
    const std::string good = itest::read_file(signed_module);
    const size_t kept = 400000;        // on the card from an earlier visit
    const size_t filler = good.size(); // what the user deletes to make room
    const size_t room = 700 * 1024;    // free beside them: less than is missing
    ASSERT_GT(good.size() - kept, room + 64 * 1024);
    itest::SmallCard card(GetParam(), dir / "card", kept + filler + room);
    if (!card.available()) {
        GTEST_SKIP() << "no right to mount a tmpfs here; the host's limit stands in for it";
    }
    std::filesystem::create_directories(dir / "card/mre");
    itest::write_file(dir / "card/mre/vesksm.tmp", good.substr(0, kept));
    itest::write_file(dir / "card/filler", std::string(filler, 'f'));
    std::string filler_path = dir / "card/filler";
    itest::FaultServer server([&](int index, const itest::FaultRequest &r) -> itest::FaultScript {
        size_t first = r.offset < 0 ? 0 : static_cast<size_t>(r.offset);
        itest::FaultScript reply = {
            itest::send_bytes(itest::head_206(good, first) + good.substr(first))};
        if (index == 0) {
            // Once the launcher has given up this response, the user deletes a file.
            reply = {itest::send_bytes(itest::head_206(good, first) + good.substr(first, 65536)),
                     itest::await_close(20000),
                     itest::call([filler_path] { std::filesystem::remove(filler_path); })};
        }
        return reply;
    });
    configure("", server.url("ASInit?Building=target_zun"));
    script("500 exit\n");
    // The phone's clock at 50 times the wall clock's: a minute without a request passes in a
    // second or so; paints come at 90 s and 180 s.
    std::vector<std::string> args = {"--set",      "time.speed=50", "--at",
                                     "90000:show", "--at",          "180000:show"};
    for (const std::string &a : card.args()) {
        args.push_back(a);
    }
    auto result = run(args, "400");
    ASSERT_EQ(result.status, 0) << result.err;
    Lines shown = frames();
    EXPECT_NE(std::find(shown.begin(), shown.end(), "insufficient memory"), shown.end())
        << ::testing::PrintToString(shown);
    EXPECT_EQ(std::find(shown.begin(), shown.end(), "network error!"), shown.end());
    EXPECT_FALSE(
        logged("downloader: " + std::to_string(good.size() - kept) + " bytes missing, ").empty())
        << "refused for the size the headers gave, before a byte was written";
    EXPECT_TRUE(logged("downloader fails to write file").empty());
    EXPECT_TRUE(itest::read_file(dir / "card/mre/vesksm.vsm") == good) << "byte for byte";
    // The refused request and the next ask from the bytes the card held, and every request
    // from there follows a paint within a second (a machine slow to start may see the first
    // paint before the room). On a loaded machine the data watchdog (10 s of the phone's
    // time, a fifth of a second here) may cut the download once it runs: its reconnects ask
    // from where the card's bytes end.
    std::vector<int64_t> offsets = server.offsets();
    ASSERT_GE(offsets.size(), 2u);
    EXPECT_EQ(offsets[0], static_cast<int64_t>(kept));
    EXPECT_EQ(offsets[1], static_cast<int64_t>(kept));
    EXPECT_TRUE(std::is_sorted(offsets.begin(), offsets.end()))
        << ::testing::PrintToString(offsets);
    std::vector<int64_t> connects = ticks("tcp_connect");
    std::vector<int64_t> paints = paint_ticks();
    ASSERT_EQ(connects.size(), offsets.size());
    for (size_t i = 1; i < connects.size() && offsets[i] == static_cast<int64_t>(kept); ++i) {
        bool after_a_paint = std::any_of(paints.begin(), paints.end(), [&](int64_t paint) {
            return paint <= connects[i] && connects[i] < paint + 1000;
        });
        EXPECT_TRUE(after_a_paint) << "request " << i << " at " << connects[i];
    }
    EXPECT_EQ(field("sm_load", "path"), Lines({"E:\\mre\\vesksm.vsm"}));
}

INSTANTIATE_TEST_SUITE_P(Cards, FullCard,
                         ::testing::Values(itest::SmallCard::Kind::tmpfs,
                                           itest::SmallCard::Kind::host_limit),
                         [](const auto &param_info) {
                             return param_info.param == itest::SmallCard::Kind::tmpfs ? "Tmpfs"
                                                                                      : "HostLimit";
                         });

// ---- Servers that cannot resume, links that stall, cards that come blank ----

// The storm's server: it ignores Range and closes every answer after 30000 bytes of the module.
// Every attempt starts again from 0 and never passes what the card once held: the launcher
// makes a few requests a minute, receives a bounded multiple of the module, and installs it
// whole once the server is mended.
TEST_F(Visit, AServerThatIgnoresRangeAndCutsIsHeldBackAndTheModuleComesOnceItIsMended) {
    const std::string good = signed_sample("small", "sample-store-small.hsm");
    const int mended_at = 8; // the request from which the server sends the whole module
    itest::FaultServer server([&](int index, const itest::FaultRequest &) -> itest::FaultScript {
        std::string head = itest::head_200(good.size());
        if (index < mended_at) {
            return {itest::send_bytes(head + good.substr(0, 30000)), itest::close_connection()};
        }
        return {itest::send_bytes(head + good)};
    });
    configure("", server.url("ASInit?Building=target_zun"));
    script("500 exit\n");
    // Fifty times the phone's pace: the backoff's and the watchdog's minutes pass in a second.
    auto result = run({"--set", "time.speed=50"}, "900");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(itest::read_file(dir / "card/mre/vesksm.vsm") == good) << "byte for byte";
    ASSERT_EQ(server.requests().size(), static_cast<size_t>(mended_at + 1))
        << ::testing::PrintToString(ticks("tcp_connect"))
        << ::testing::PrintToString(logged("downloader"));
    std::vector<int64_t> connects = ticks("tcp_connect");
    ASSERT_EQ(connects.size(), static_cast<size_t>(mended_at + 1));
    for (size_t i = 0; i + 5 < connects.size(); ++i) {
        EXPECT_GE(connects[i + 5] - connects[i], 60000)
            << "at most five requests a minute: " << ::testing::PrintToString(connects);
    }
    for (int64_t minute = 0; minute < connects.back(); minute += 60000) {
        EXPECT_LE(received_between(minute, minute + 60000), 4 * good.size())
            << "the minute from " << minute;
    }
    EXPECT_FALSE(logged("downloader: an attempt without progress, 2 in a row").empty());
}

// Python's http.server, which ignores Range, behind a link of 32 KB/s that stalls for 15 s
// every 45 s: a pause no longer costs the whole module again, so it comes in one request.
TEST_F(Visit, AServerThatIgnoresRangeOnAStallingLinkDeliversTheModuleInOneRequest) {
    const std::string good = signed_sample("padded", "sample-store-small.hsm", 300000);
    itest::StaticFileServer python(itest::StaticFileServer::Program::python_http_server,
                                   dir / "python");
    python.serve("ASInit", good);
    const int speed = 20; // the link is shaped on the wall's clock, the phone's runs 20 times
    itest::StallingRelay link(python.port(),
                              {32768 * speed, 3000 / speed, 15000 / speed, 45000 / speed});
    configure("",
              "http://127.0.0.1:" + std::to_string(link.port()) + "/ASInit?Building=target_zun");
    script("500 exit\n");
    auto result = run({"--set", "time.speed=" + std::to_string(speed)}, "600");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(itest::read_file(dir / "card/mre/vesksm.vsm") == good) << "byte for byte";
    EXPECT_EQ(link.connections(), 1);
    EXPECT_LE(received_between(0, INT64_MAX), good.size() + 1000) << "the module once";
    std::vector<int64_t> loads = ticks("sm_load");
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_GT(loads[0], 15000) << "the download spanned a stall";
}

// A phone without a drive of its own, started with the card out; a blank card goes in later:
// its folders are made when the download needs them, and it is used at once.
TEST_F(Visit, ABlankCardPutInLaterIsUsedAtOnce) {
    itest::Nginx nginx(dir / "nginx");
    nginx.serve("ASInit", itest::read_file(signed_module));
    configure("", nginx.url("ASInit?Building=target_zun"));
    script("500 exit\n");
    std::filesystem::remove_all(dir / "card/mre"); // blank
    phone_drive = false;
    auto result = run({"--set", "card.present=false", "--set", "time.speed=10", "--at",
                       "5000:card-in", "--at", "6000:show"},
                      "120");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(itest::read_file(dir / "card/mre/vesksm.vsm") == itest::read_file(signed_module))
        << "installed byte for byte";
    EXPECT_LT(first_connect_from(0), 7000) << "within a second of the paint at 6 s";
    EXPECT_EQ(nginx.requests().size(), 1u);
}

// lighttpd and apache2 answer a range at the end of the file with a 416 that gives no size.
// A whole temporary file is then checked and installed with no request more; one that is not
// the module is emptied and fetched again from 0.
TEST_F(Visit, AFourSixteenWithoutASizeHasTheTemporaryFileCheckedNotFetchedAgain) {
    using Program = itest::StaticFileServer::Program;
    const std::string good = itest::read_file(signed_module);
    std::string damaged = good;
    damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x5a);
    const struct {
        Program program;
        const char *name;
    } servers[] = {{Program::lighttpd, "lighttpd"}, {Program::apache2, "apache2"}};
    for (const auto &c : servers) {
        itest::StaticFileServer server(c.program, dir / c.name);
        server.serve("ASInit", good);
        configure("", server.url("ASInit?Building=target_zun"));
        script("500 exit\n");
        for (const std::string *left : std::vector<const std::string *>{&good, &damaged}) {
            std::filesystem::remove(dir / "card/mre/vesksm.vsm");
            std::filesystem::remove(dir / "card/mre/vesksm.ver");
            itest::write_file(dir / "card/mre/vesksm.tmp", *left); // what an earlier run left
            auto result = run({});
            ASSERT_EQ(result.status, 0) << c.name << ": " << result.err;
            EXPECT_TRUE(itest::read_file(dir / "card/mre/vesksm.vsm") == good) << c.name;
            // The statuses the launcher read (a server may write its log late).
            Lines statuses = logged("http status codes[");
            if (left == &good) {
                EXPECT_EQ(statuses, Lines({"http status codes[416]"}))
                    << c.name << ": no request more";
            } else {
                EXPECT_EQ(statuses, Lines({"http status codes[416]", "http status codes[206]"}))
                    << c.name << ": fetched from 0";
                EXPECT_EQ(logged("the temporary file is not the whole module").size(), 1u)
                    << c.name;
            }
        }
    }
}

} // namespace launcher_visit_test
