// launcher-sim as a process: how a run ends, and how bad input is refused.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "support/run_process.h"
#include "support/trace_file.h"

namespace sim_cli_test {

using itest::run_process;
using itest::TempDir;

// Puts the launcher-sim program in front of its arguments, as run_process takes the program and
// its arguments in one list. The list comes by value, so the insert changes this function's own
// copy and a caller can use its list again.
std::vector<std::string> sim(std::vector<std::string> args) {
    args.insert(args.begin(), LAUNCHER_SIM);
    return args;
}

// The phone's own drive, an empty folder in dir (a phone has at least that one), with no room
// for a download: the launcher shows "insufficient memory" and waits.
std::vector<std::string> phone_drive(const TempDir &dir) {
    // create_directories accepts a folder that is there already, so a test may call this several
    // times with one dir. The tests with two runs do so, and the table of command lines does it
    // once per case.
    std::filesystem::create_directories(dir / "phone");
    // The / binds tighter than the +, so this reads "C=" + (dir / "phone"), and dir / name has to
    // give something that joins with text. The same holds wherever a path is built into an
    // argument or an expected message below.
    return {"--drive", "C=" + dir / "phone", "--set", "storage.free_c=0"};
}

// Joins two argument lists, a's first, keeping order and duplicates. Both operands are std types,
// so argument-dependent lookup would search std and not find this operator. It is found because
// the tests stand in the same namespace, and code outside it would not see it.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The trace's events with their summary, which is its last line, apart.
struct TraceAndSummary {
    std::vector<nlohmann::json> events; // up to the exit
    // Stays a null JSON value when the trace did not end with a summary. Indexing that null gives
    // null again, so the comparisons in the tests then fail in the ordinary way instead of
    // crashing.
    nlohmann::json summary;
};

// Reads the trace and moves a closing summary out of the events, so that events.back() is the exit
// in a finished run. For example, the lines timer_fire, exit, summary give two events and the
// summary. A trace without a summary keeps its events as they are.
TraceAndSummary read_run(const std::string &path) {
    TraceAndSummary run{itest::read_trace(path), {}};
    // The emptiness check has to come first, because back() on an empty vector is undefined.
    if (!run.events.empty() && run.events.back()["event"] == "summary") {
        // Copied before the pop: pop_back destroys the element that back() refers to.
        run.summary = run.events.back();
        run.events.pop_back();
    }
    return run;
}

// Presses the right soft key 1500 ms into the run and then checks the same ending in four places:
// the exit status, the log, the trace and the last screen.
TEST(SimCli, RightSoftKeyEndsTheRunWithStatusZero) {
    TempDir dir;
    auto result = run_process(
        sim(phone_drive(dir) +
            std::vector<std::string>{"--at", "1500:rsk", "--log", dir / "log.txt", "--trace",
                                     dir / "trace.jsonl", "--screens", dir / "screens"}));
    // Fatal, because the checks after it read files that a failed run may not have written.
    ASSERT_EQ(result.status, 0) << result.err;
    std::string log = itest::read_file(dir / "log.txt");
    // The tab and the line end are part of what is sought, so a name must fill its log line up to
    // the end. Each search starts at the top of the log, so the order of the lines is not tested.
    for (const char *line :
         {"\tVM_MSG_CREATE\r\n", "\tVM_MSG_PAINT\r\n", "\t_create_all_layers layer_hdl[0]=0\r\n",
          "\tVM_MSG_QUIT\r\n", "\tdelete_all_layers layer_hdl[0]=0\r\n"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line;
    }
    auto [events, summary] = read_run(dir / "trace.jsonl");
    // Guards the back() calls below, which need at least one event.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["event"], "exit");
    EXPECT_EQ(events.back()["reason"], "exit_app");
    EXPECT_EQ(events.back()["tick"], 1500);
    // The summary was taken off by read_run, so its tick is compared on its own. It must carry the
    // tick of the exit and not a later one.
    EXPECT_EQ(summary["tick"], 1500) << "the summary follows the exit";
    EXPECT_EQ(summary["end"]["reason"], "exit_app");
    // The timer ran every 100 ms until the key.
    int fired = 0;
    for (const auto &e : events) {
        // The comparison is a bool and adds 0 or 1.
        fired += e["event"] == "timer_fire";
    }
    // A timer created at tick 0 would fire 15 times up to 1500 (1500 / 100). The bound is 14,
    // which leaves room for one fire fewer when the timer starts a little late or the key wins at
    // the last tick.
    EXPECT_GE(fired, 14);
    EXPECT_TRUE(std::filesystem::exists(dir / "screens/final.png"));
}

// Runs the launcher twice in one folder: once to check the summary's wording, once with --quiet to
// check that a successful run then leaves standard error empty.
TEST(SimCli, ASummaryForAPersonEndsTheRunUnlessQuiet) {
    TempDir dir;
    auto told = run_process(sim(
        phone_drive(dir) + std::vector<std::string>{"--at", "1500:rsk", "--log", dir / "log.txt"}));
    ASSERT_EQ(told.status, 0) << told.err;
    // rfind with position 0 can match only at the start of the text, so comparing with 0 is a
    // prefix test. Anything printed before the summary fails it. The 1500 ms of the key appear as
    // 1.5 s.
    EXPECT_EQ(told.err.rfind("launcher-sim: the run ended after 1.5 s: the launcher ended itself "
                             "(vm_exit_app), exit status 0\n",
                             0),
              0u)
        << told.err;
    // The leading newline ties each text to the start of a line. The last one has no closing
    // newline, so that line may go on after the bracket.
    for (const char *line : {"\n  store module: never loaded\n", "\n  applications started: 0\n",
                             "\n  screen: 2 frames (not written: no --screens)"}) {
        EXPECT_NE(told.err.find(line), std::string::npos) << line << " in " << told.err;
    }
    auto quiet =
        run_process(sim(phone_drive(dir) + std::vector<std::string>{"--at", "500:rsk", "--log",
                                                                    dir / "log.txt", "--quiet"}));
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    // An exact comparison: even a single newline would fail. --quiet silences the summary but not
    // a refusal, as the key file cases of the --res test show.
    EXPECT_EQ(quiet.err, "");
}

// A plain run says how it ended and nothing of the log; --verbose gives the log on standard
// error, as --log gives it to a file.
TEST(SimCli, APlainRunIsQuietAndVerboseShowsTheLog) {
    // Three runs with the same key at 500 ms: plain, with --verbose, and with --log. The third
    // gives a log file to hold the other two against.
    TempDir dir;
    auto plain = run_process(sim(phone_drive(dir) + std::vector<std::string>{"--at", "500:rsk"}));
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.err.rfind("launcher-sim: the run ended after 0.5 s", 0), 0u) << plain.err;
    // The bare name is sought here, without tab or line end, so a log line in another shape would
    // be noticed too.
    EXPECT_EQ(plain.err.find("VM_MSG_CREATE"), std::string::npos) << plain.err;
    // The summary belongs to standard error; a run leaves standard output empty.
    EXPECT_EQ(plain.out, "");

    auto verbose = run_process(
        sim(phone_drive(dir) + std::vector<std::string>{"--at", "500:rsk", "--verbose"}));
    ASSERT_EQ(verbose.status, 0) << verbose.err;
    auto logged =
        run_process(sim(phone_drive(dir) + std::vector<std::string>{"--at", "500:rsk", "--log",
                                                                    dir / "log.txt", "--quiet"}));
    ASSERT_EQ(logged.status, 0) << logged.err;
    const std::string log = itest::read_file(dir / "log.txt");
    // Shows that a log of this very run holds the line. Without that, its absence from the plain
    // run would prove nothing.
    ASSERT_NE(log.find("\tVM_MSG_CREATE\r\n"), std::string::npos) << log;
    // The log's lines, then the summary.
    EXPECT_NE(verbose.err.find("\tVM_MSG_CREATE\r\n"), std::string::npos) << verbose.err;
    EXPECT_NE(verbose.err.find("\tVM_MSG_QUIT\r\n"), std::string::npos) << verbose.err;
    // The line end of the log stands directly before the summary's first words, so this one search
    // checks both the order and that nothing comes between them.
    EXPECT_NE(verbose.err.find("\r\nlauncher-sim: the run ended after 0.5 s"), std::string::npos)
        << verbose.err;
}

// --res names what it takes from the folder and warns of what it does not know; an "sm.pub"
// that holds no usable key stops the run before it starts, from --res or not.
TEST(SimCli, TheResourcesAreNamedAndTheirKeysCheckedAtStart) {
    // One folder goes through three states: strange names alone, a usable sm.pub, and an sm.pub
    // with bad content. The first two runs must end normally and the last group must not start.
    TempDir dir;
    std::filesystem::create_directories(dir / "res");
    // The content is a usable key file and just the name is strange, so the warning has to come
    // from the name.
    itest::write_file(dir / "res/dev.pub",
                      itest::read_file(std::string(SOURCE_DIR) + "/res/sm.pub"));
    itest::write_file(dir / "res/cgf", "<tcard>true</tcard>");
    auto only_strays = run_process(
        sim(phone_drive(dir) + std::vector<std::string>{"--res", dir / "res", "--at", "100:rsk"}));
    EXPECT_EQ(only_strays.status, 0) << only_strays.err;
    const std::string known =
        " is none of the launcher's resources (cfg, logo, pic.gif and sm.pub)";
    // The whole opening of standard error is fixed here. The warning for cgf is expected before
    // that for dev.pub although dev.pub was written first, and the line about what was taken
    // follows both. It is a prefix test, as the run's summary comes after.
    EXPECT_EQ(only_strays.err.rfind(
                  "launcher-sim: warning: --res " + dir / "res" + ": cgf" + known +
                      "; did you mean cfg?\nlauncher-sim: warning: --res " + dir / "res" +
                      ": dev.pub" + known + "; did you mean sm.pub?\nlauncher-sim: --res " +
                      dir / "res" + ": no resource from there, all built in\n",
                  0),
              0u)
        << only_strays.err;

    // The same bytes under the known name. With cgf removed as well, no stray file is left, and
    // the prefix test below would fail if a warning still came first.
    std::filesystem::rename(dir / "res/dev.pub", dir / "res/sm.pub");
    std::filesystem::remove(dir / "res/cgf");
    auto taken = run_process(
        sim(phone_drive(dir) + std::vector<std::string>{"--res", dir / "res", "--at", "100:rsk"}));
    EXPECT_EQ(taken.status, 0) << taken.err;
    EXPECT_EQ(taken.err.rfind("launcher-sim: --res " + dir / "res" +
                                  ": sm.pub from there, cfg, logo and pic.gif built in\n",
                              0),
              0u)
        << taken.err;

    // One bad sm.pub: a label for failures, the file's whole content, and the reason that the
    // message must give.
    struct Case {
        const char *what;
        std::string sm_pub;
        const char *says;
    };
    const std::string key = itest::read_file(std::string(SOURCE_DIR) + "/res/sm.pub");
    // In the first case a good key comes before the bad one, so one usable key does not save the
    // file. In the last the key file is repeated five times against a limit of four, so repeated
    // keys count separately and are not merged.
    const Case cases[] = {
        {"a key that does not parse", key + "untrusted comment: backup\nRWQnot a key\n",
         "public key does not parse"},
        {"an empty file", "", "no public key"},
        {"one key too many", key + key + key + key + key,
         "more public keys than the launcher holds (4 at most)"},
    };
    for (const Case &c : cases) {
        // Each round gives the same file new content; dir / "res" stays the --res folder
        // throughout.
        itest::write_file(dir / "res/sm.pub", c.sm_pub);
        // No --at and no --timeout are given, since the run has to stop by itself before it
        // starts. With --quiet the refusal must still be printed.
        auto refused = run_process(
            sim(phone_drive(dir) + std::vector<std::string>{"--res", dir / "res", "--quiet",
                                                            "--trace", dir / "trace.jsonl"}));
        EXPECT_EQ(refused.status, 1) << c.what;
        // Compared as a whole, so neither the line about --res nor a summary may stand beside the
        // refusal.
        EXPECT_EQ(refused.err, "launcher-sim: sm.pub (" + dir / "res/sm.pub" + "): " + c.says +
                                   ", so every module would be refused; it holds minisign "
                                   "public keys, one after another\n")
            << c.what;
        // The refusal has to leave no trace file behind, not even an empty one.
        EXPECT_FALSE(std::filesystem::exists(dir / "trace.jsonl")) << c.what;
    }
}

// With no key to press, the one-second limit ends the run, and status 3 tells this apart from a
// launcher that ended itself with 0.
TEST(SimCli, TimeoutWithoutAKeyEndsWithStatusThree) {
    TempDir dir;
    auto result = run_process(sim(
        phone_drive(dir) + std::vector<std::string>{"--timeout", "1", "--log", dir / "log.txt"}));
    EXPECT_EQ(result.status, 3) << result.err;
    // Seeks the bare name so that the message counts in whatever form it might be logged.
    EXPECT_EQ(itest::read_file(dir / "log.txt").find("VM_MSG_QUIT"), std::string::npos)
        << "a timeout ends the run without the launcher quitting";
}

// Starts the tick counter 296 below 2^32 and presses the key after it has wrapped.
TEST(SimCli, TickCountMayStartNearItsWrap) {
    TempDir dir;
    auto result = run_process(sim(
        phone_drive(dir) + std::vector<std::string>{"--set", "time.tick_start=4294967000", "--at",
                                                    "500:rsk", "--trace", dir / "trace.jsonl"}));
    ASSERT_EQ(result.status, 0) << result.err;
    // The times of --at count from the start of the run, not in ticks. From 4294967000 it takes
    // 296 ms to reach 4294967296, which is 0 again in 32 bits, and the remaining 500 - 296 = 204
    // ms give the tick of the exit.
    EXPECT_EQ(read_run(dir / "trace.jsonl").events.back()["tick"], 204);
}

// Ten minutes of the phone's time: at the wall clock's pace this would outlast the test's
// own time limit, so the run ending at all shows the faster clock.
TEST(SimCli, ThePhonesTimeMayRunFasterThanTheWallClock) {
    // At speed 1000 the 600000 ms of the phone take about 0.6 s of wall time.
    TempDir dir;
    auto result = run_process(sim(
        phone_drive(dir) + std::vector<std::string>{"--quiet", "--set", "time.speed=1000", "--at",
                                                    "600000:rsk", "--trace", dir / "trace.jsonl"}));
    ASSERT_EQ(result.status, 0) << result.err;
    auto trace = read_run(dir / "trace.jsonl").events;
    EXPECT_EQ(trace.back()["event"], "exit");
    // The key must come at its exact tick even at this speed; a late start may shift the timer but
    // not the key.
    EXPECT_EQ(trace.back()["tick"], 600000);
    size_t timer_fires = 0;
    // Below zero means that no timer_create has been seen yet. A real tick is never negative here,
    // so 0 can count as a found value.
    int64_t created = -1;
    for (const auto &event : trace) {
        // Counts fires without asking which timer they belong to, so the exact count below also
        // relies on the 100 ms timer being the one that fires.
        timer_fires += event["event"] == "timer_fire";
        // The test on created keeps the first creation; a later one would make the expected count
        // too small.
        if (event["event"] == "timer_create" && created < 0) {
            created = event["tick"].get<int64_t>();
        }
    }
    // A busy machine may start the launcher a wall millisecond late, a phone second here.
    ASSERT_GE(created, 0);
    // The division drops a part interval. Created at tick 0 the timer must fire 6000 times,
    // created at 1000 it must fire 599000 / 100 = 5990 times. The count is exact, so one lost or
    // doubled fire fails the test.
    EXPECT_EQ(timer_fires, static_cast<size_t>((600000 - created) / 100))
        << "the 100 ms timer keeps the phone's pace from its creation at " << created;
}

TEST(SimCli, SigtermAndSigintEndTheRunAsThePhoneWouldWithEveryOutputWhole) {
    // Both signals must do the same, apart from their name and number in the outputs.
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
        // A new folder for each signal. In a shared one the branding file of the first round would
        // already be there, and the second signal would be sent before the loop runs.
        TempDir dir;
        // This run has a card as its one drive, in place of the full phone drive the tests above
        // use, because the branding file is awaited on the card.
        std::filesystem::create_directory(dir / "card");
        // Sent once the launcher has written its branding, that is once the loop runs.
        itest::SignalWhen send{
            signal, [&] { return std::filesystem::exists(dir / "card/mre/vesksm.color"); }};
        // The 20 s given to run_process are less than the 30 s of --timeout. A signal that has no
        // effect therefore shows up as timed_out and not as an ordinary timeout with status 3.
        auto result = run_process(
            sim({"--drive", "E=" + dir / "card", "--timeout", "30", "--log", dir / "log.txt",
                 "--trace", dir / "trace.jsonl", "--screens", dir / "screens"}),
            std::chrono::seconds(20), "", send);
        ASSERT_FALSE(result.timed_out);
        // The shell's convention for a signal: 128 + 15 = 143 for SIGTERM and 128 + 2 = 130 for
        // SIGINT. These are the two numbers that --help lists.
        EXPECT_EQ(result.status, 128 + signal) << result.err;
        // Nothing on standard error but the summary, which tells how the run ended.
        EXPECT_EQ(result.err.rfind("launcher-sim: the run ended after ", 0), 0u) << result.err;
        std::string how = std::string("stopped by ") + (signal == SIGTERM ? "SIGTERM" : "SIGINT");
        EXPECT_NE(result.err.find(how), std::string::npos) << result.err;
        std::string log = itest::read_file(dir / "log.txt");
        EXPECT_NE(log.find("\tVM_MSG_QUIT\r\n"), std::string::npos) << log;
        // A log cut off in the middle of its last line would not end with the line end.
        EXPECT_TRUE(log.ends_with("\r\n")) << log;
        auto [events, summary] = read_run(dir / "trace.jsonl"); // every line whole JSON
        ASSERT_FALSE(events.empty());
        // The summary and the exit event both carry the status, and both have to agree with what
        // the process returned.
        EXPECT_EQ(summary["end"]["status"], 128 + signal);
        EXPECT_EQ(events.back()["event"], "exit");
        EXPECT_EQ(events.back()["reason"], signal == SIGTERM ? "SIGTERM" : "SIGINT");
        EXPECT_EQ(events.back()["status"], 128 + signal);
        EXPECT_TRUE(std::filesystem::exists(dir / "screens/final.png"));
    }
}

// Gives the run two cards on which the launcher's own folder is a trap. It has to refuse the files
// there, record that in the trace, and still end with the key.
TEST(SimCli, ASymlinkOrAFifoOnTheCardNeitherLeadsOutNorHoldsTheRun) {
    TempDir dir;
    std::filesystem::create_directories(dir / "outside");
    std::filesystem::create_directories(dir / "linked");
    // The link puts the card's mre folder outside the card: whatever the run wrote through it
    // would land in outside, which is checked at the end.
    std::filesystem::create_directory_symlink(dir / "outside", dir / "linked/mre");
    std::filesystem::create_directories(dir / "fifo/mre");
    // A FIFO stands where the branding file would go. Opening one normally blocks until the other
    // end is opened, and nobody opens it here.
    ASSERT_EQ(::mkfifo((dir / "fifo/mre/vesksm.color").c_str(), 0644), 0);
    for (const char *card : {"linked", "fifo"}) {
        SCOPED_TRACE(card);
        // Three ways to end tell three results apart: the key at 300 ms gives status 0, the 5 s
        // timeout gives 3, and a run stuck on a file is stopped after 20 s.
        auto result =
            run_process(sim({"--drive", "E=" + dir / card, "--at", "300:rsk", "--timeout", "5",
                             "--log", dir / "log.txt", "--trace", dir / "trace.jsonl"}),
                        std::chrono::seconds(20));
        EXPECT_EQ(result.status, 0) << result.err;
        int refused = 0;
        for (const auto &event : itest::read_trace(dir / "trace.jsonl")) {
            refused += event["event"] == "file_refused";
        }
        // At least one refusal is asked for, not an exact number, so the launcher may try such
        // files more than once.
        EXPECT_GT(refused, 0);
    }
    // Checked after both cards, so nothing written in either run can be missed.
    EXPECT_TRUE(std::filesystem::is_empty(dir / "outside"));
}

// A command line, and what launcher-sim answers it with.
struct CommandLine {
    const char *what;
    std::vector<std::string> args;
    int status;
    // Left empty, it is found in whatever is printed, so such a case checks the status and the
    // number of lines but not the words.
    const char *says = ""; // a part of what it prints
    int lines = 1;         // lines on standard error; 0: it answers on standard output
    bool phone = true;     // with the phone's own drive (a run needs one)
};

// Runs a table of command lines, each with the three output options added, and checks the status,
// the place and size of the answer, and that no output was made.
TEST(SimCli, EachCommandLineGetsItsStatusAndOneClearAnswerAndBadOnesWriteNothing) {
    TempDir dir;
    itest::write_file(dir / "bad.toml", "screen.width = [\n");
    itest::write_file(dir / "unknown.toml", "[screen]\nwidth = 176\nwidht = 100\n");
    itest::write_file(dir / "wrong_type.toml", "\nsim.present = \"yes\"\n");
    itest::write_file(dir / "small.toml", "screen.width = 5\n");
    // A single byte 0xE9 before the closing quote begins a UTF-8 sequence that does not go on, so
    // the text is not UTF-8.
    itest::write_file(dir / "latin1.toml", "device.user_agent = \"caf\xe9\"\n");
    std::filesystem::create_directories(dir / "big-res");
    itest::write_file(dir / "big-res/logo", "");
    // 16 MiB and one byte, that is 16777217 bytes.
    std::filesystem::resize_file(dir / "big-res/logo", 16 * 1024 * 1024 + 1); // sparse
    std::filesystem::create_directories(dir / "folder-res/cfg");
    ASSERT_EQ(::mkfifo((dir / "font.fifo").c_str(), 0644), 0);
    itest::write_file(dir / "drives.toml",
                      "[screen]\nwidth = 176\n\ndrive.e = \"" + dir / "nowhere" + "\"\n");
    // The value of --set is read with a type, so a path goes in with its own quotation marks.
    const std::string fifo = "\"" + dir / "font.fifo" + "\"";
    const CommandLine cases[] = {
        {"--help names what the options take", {"--help"}, 0, "--drive LETTER=DIR", 0},
        {"--help lists the actions", {"--help"}, 0, "\n  card-out ", 0},
        {"--help lists the exit statuses", {"--help"}, 0, "\n  130, 143 ", 0},
        {"--help lists the window's keys", {"--help"}, 0, "* as typed", 0},
        {"--version", {"--version"}, 0, "launcher-sim 1.", 0},
        {"no drive at all", {}, 2, "--drive E=DIR", 3, false},
        {"only a profile, no drive", {"--set", "sim.present=false"}, 2, "./dev demo", 3, false},
        {"malformed profile", {"--profile", dir / "bad.toml"}, 1, "bad.toml:1: "},
        {"unknown profile key", {"--profile", dir / "unknown.toml"}, 1, "unknown.toml:3: "},
        {"wrong type in profile", {"--profile", dir / "wrong_type.toml"}, 1, "wrong_type.toml:2: "},
        {"bad value in profile", {"--profile", dir / "small.toml"}, 1, "screen.width"},
        {"profile not UTF-8", {"--profile", dir / "latin1.toml"}, 1},
        {"missing profile", {"--profile", dir / "none.toml"}, 1, "No such file"},
        {"profile is a folder", {"--profile", dir.path()}, 1, "a folder"},
        {"unknown --set key", {"--set", "screen.depth=16"}, 1, "screen.depth"},
        {"mistyped --set key", {"--set", "sim.presnt=false"}, 1, "did you mean sim.present?"},
        {"wrong type in --set", {"--set", "sim.present=yes"}, 1, "sim.present"},
        {"bad value in --set", {"--set", "screen.width=5"}, 1, "screen.width"},
        {"--set not UTF-8", {"--set", "device.user_agent=caf\xe9"}, 1, "UTF-8"},
        {"--set without value", {"--set", "screen.width"}, 2, "KEY=VALUE"},
        {"a port beyond 65535", {"--set", "apn.port=101713"}, 1, "apn.port"},
        {"a negative port", {"--set", "apn.port=-1"}, 1, "0 to 65535"},
        {"missing font", {"--set", "screen.font=\"/nonexistent.ttf\""}, 1, "/nonexistent.ttf"},
        {"not a font", {"--set", "screen.font=\"" + dir / "bad.toml" + "\""}, 1, "font"},
        {"a font that is a pipe",
         {"--set", "screen.font=\"" + dir / "font.fifo" + "\""},
         1,
         "not a regular file"},
        {"a font that is a folder",
         {"--set", "screen.font=\"" + dir.path() + "\""},
         1,
         "not a regular file"},
        {"a negative write cap", {"--set", "faults.write_cap=-1"}, 1, "faults.write_cap"},
        {"an injected result past 32 bits",
         {"--set", "faults.sm_load=[-99999999999]"},
         1,
         "32-bit integers"},
        {"drive.e a FIFO", {"--set", "drive.e=" + fifo}, 1, "font.fifo is a FIFO"},
        {"drive.e a file",
         {"--set", "drive.e=\"" + dir / "bad.toml" + "\""},
         1,
         "bad.toml is a file"},
        {"drive.c missing", {"--set", "drive.c=\"" + dir / "nowhere" + "\""}, 1, "does not exist"},
        {"a drive in a profile names its line",
         {"--profile", dir / "drives.toml"},
         1,
         "drives.toml:4: "},
        {"a script that is a FIFO", {"--set", "module.script=" + fifo}, 1, "a FIFO"},
        {"unknown --at action", {"--at", "100:dance"}, 2, "unknown action"},
        {"bad --at time", {"--at", "soon:rsk"}, 2, "MS:ACTION"},
        {"bad key code", {"--at", "100:key-down:x"}, 2, "key code"},
        {"key code too large", {"--at", "100:key-down:99999999999"}, 2, "key code"},
        {"a pen without its point", {"--at", "100:pen-down:7"}, 2, "X,Y"},
        {"--at from a missing file", {"--at", "@" + dir / "none.at"}, 2, "none.at: cannot read"},
        {"--record into no folder", {"--record", dir / "nowhere/run.at"}, 1, "nowhere/run.at"},
        {"--skin without a window", {"--skin", "none"}, 2, "--window"},
        {"--skin in words", {"--window", "--skin", "round"}, 2, "phone or none"},
        {"missing drive folder", {"--drive", "E=" + dir / "nowhere"}, 2},
        {"unknown drive letter", {"--drive", "Q=" + dir.path()}, 2},
        {"drive given twice",
         {"--drive", "E=" + dir.path(), "--drive", "e=" + dir.path()},
         2,
         "twice"},
        {"resource too large", {"--res", dir / "big-res"}, 2, "logo"},
        {"resource is a folder", {"--res", dir / "folder-res"}, 2, "cfg"},
        {"unknown flag", {"--frobnicate"}, 2, "unknown option --frobnicate"},
        {"mistyped option", {"--dowload", "http://x"}, 2, "did you mean --download?"},
        {"negative timeout", {"--timeout", "-4"}, 2, "--timeout"},
        {"zero timeout", {"--timeout", "0"}, 2, "--timeout"},
        {"timeout not a number", {"--timeout", "nan"}, 2, "--timeout"},
        {"endless timeout", {"--timeout", "inf"}, 2, "--timeout"},
        {"huge timeout", {"--timeout", "1e300"}, 2, "--timeout"},
        {"timeout in words", {"--timeout", "soon"}, 2, "--timeout"},
        {"--scale without a window", {"--scale", "3"}, 2, "--window"},
        {"--scale 0", {"--window", "--scale", "0"}, 2, "1 to 16"},
        {"--scale 17", {"--window", "--scale", "17"}, 2, "1 to 16"},
        {"--scale in words", {"--window", "--scale", "big"}, 2, "--scale"},
        {"summary into no folder",
         {"--summary-json", dir / "nowhere/summary.json"},
         1,
         "nowhere/summary.json"},
    };
    for (const CommandLine &c : cases) {
        std::vector<std::string> args = c.args;
        // The phone's options come after those of the case. A case about missing drives turns this
        // off, since the added drive would hide the very mistake.
        if (c.phone) {
            args = args + phone_drive(dir);
        }
        for (const char *output : {"--log", "--trace", "--screens"}) {
            args.push_back(output);
            // Skips the two dashes, so --log gets log-out, --trace gets trace-out and --screens
            // gets screens-out. The loop at the end looks for these same names.
            args.push_back(dir / (std::string(output + 2) + "-out"));
        }
        // No key and no timeout are added, so a case that was wrongly accepted would go on running
        // until the 10 s limit and fail on its status.
        auto result = run_process(sim(args), std::chrono::seconds(10));
        EXPECT_EQ(result.status, c.status) << c.what << ": " << result.err;
        const std::string &answer = c.lines == 0 ? result.out : result.err;
        EXPECT_NE(answer.find(c.says), std::string::npos) << c.what << ": " << answer;
        // Counted on standard error for the answers on standard output as well: with 0 lines
        // expected there, help must not print a line to both.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), c.lines)
            << c.what << ": " << result.err;
        if (c.lines == 1) {
            EXPECT_EQ(result.err.rfind("launcher-sim: ", 0), 0u) << c.what;
            // The limit includes the paths in the message, and with them the name of the temporary
            // folder.
            EXPECT_LT(result.err.size(), 200u) << c.what << ": " << result.err;
        }
        EXPECT_EQ(result.err.find(":0:"), std::string::npos) << c.what << ": " << result.err;
        for (const char *output : {"log-out", "trace-out", "screens-out"}) {
            EXPECT_FALSE(std::filesystem::exists(dir / output)) << c.what << " wrote " << output;
        }
    }
}

// The log, the trace and the summary are written only into regular files (or new ones): a
// FIFO would hold the run until a reader came, and a device or a folder is no place for them.
TEST(SimCli, OutputsThatAreNotRegularFilesAreRefusedUntouchedAndWithoutWaiting) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "out.fifo").c_str(), 0644), 0);
    std::filesystem::create_directories(dir / "folder");
    // A vector and not an array, because the device is added below only where it could be made.
    std::vector<std::pair<std::string, const char *>> targets = {
        {dir / "out.fifo", "a FIFO, not a regular file"},
        {dir / "folder", "a folder, not a regular file"},
    };
    // A device node of the test's own (the null device's numbers), where the test may make one.
    if (::mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
        targets.emplace_back(dir / "null", "a device, not a regular file");
    }
    // Three options with two or three targets each, so six or nine runs that share the same
    // targets. A run that changed a target would spoil the ones after it.
    for (const char *option : {"--log", "--trace", "--summary-json"}) {
        for (const auto &[path, says] : targets) {
            SCOPED_TRACE(std::string(option) + " " + path);
            // Were the target accepted, --timeout would end the run with status 3; were it waited
            // on, the 10 s limit would strike. Neither can pass for the expected status 1.
            auto result = run_process(
                sim(phone_drive(dir) + std::vector<std::string>{option, path, "--timeout", "1"}),
                std::chrono::seconds(10));
            ASSERT_FALSE(result.timed_out) << "it waited for a reader";
            EXPECT_EQ(result.status, 1) << result.err;
            EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
            EXPECT_NE(result.err.find(path + ": " + says), std::string::npos) << result.err;
        }
    }
    struct stat info {};
    // Still a FIFO: an output written beside it and renamed into place would have turned it into a
    // regular file.
    EXPECT_TRUE(::stat((dir / "out.fifo").c_str(), &info) == 0 && S_ISFIFO(info.st_mode));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "folder"));
}

// 0.0001 s is 0.1 ms. Cut to whole milliseconds that would be 0, so the run must take the next
// whole one and end at tick 1.
TEST(SimCli, AShortTimeoutIsRoundedUpToAMillisecond) {
    TempDir dir;
    auto result = run_process(
        sim(phone_drive(dir) +
            std::vector<std::string>{"--timeout", "0.0001", "--trace", dir / "trace.jsonl"}));
    EXPECT_EQ(result.status, 3) << result.err;
    auto events = read_run(dir / "trace.jsonl").events;
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["reason"], "timeout");
    EXPECT_EQ(events.back()["tick"], 1);
}

} // namespace sim_cli_test
