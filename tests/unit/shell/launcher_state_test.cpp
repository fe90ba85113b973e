// The launcher's state machine on the desktop host with a manual clock: the paint step, the
// module check, the download's progress and installation, and the store module's commands.
// The module is a scripted one (its entries are the test's), the module files on the card
// are the sample module signed with a test key, and the download side is driven by the test:
// it sets the downloader's counters and calls on_download_event itself, and sees each start
// of a download by its "http_download : PATH, RESUME" log line.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/shared_buffer.h"
#include "download/http_download.h"
#include "module/store_module.h"
#include "module_check/module_refusal.h"
#include "module_check/version_record.h"
#include "platform/vm_platform.h"
#include "shell/launcher_reset.h"
#include "shell/launcher_state.h"
#include "support/built_files.h"
#include "support/drive_folders.h"
#include "support/signed_module.h"
#include "support/test_host.h"

namespace launcher_state_test {

namespace sm = test::signed_module;
using test::DriveFolders;
using Lines = std::vector<std::string>;

// ---- The scripted store module ----

struct ScriptedModule {
    std::deque<std::string> commands; // handed out one per command request
    std::deque<int32_t> load_results; // what vm_sm_load answers; a handle of 7 when empty
    std::string fill;                 // when set: written over the whole buffer, no NUL
    Lines calls;                      // "load PATH", "start(1)", "exit", "poll", "command"...
    bool dirty_buffer = false;        // a command request found a byte that was not zero
    std::function<void()> on_load;    // called by vm_sm_load, before it answers
    bool lacks[5] = {};               // entries (1 to 4) the module does not have
};
ScriptedModule *g_module = nullptr;

int32_t entry_start(int32_t arg) {
    g_module->calls.push_back("start(" + std::to_string(arg) + ")");
    return 0;
}
int32_t entry_exit() {
    g_module->calls.push_back("exit");
    return 0;
}
int32_t entry_poll() {
    g_module->calls.push_back("poll");
    return 0;
}
int32_t entry_command(char *buffer) {
    g_module->calls.push_back("command");
    for (size_t i = 0; i < SM_COMMAND_BUFFER_SIZE; ++i) {
        g_module->dirty_buffer = g_module->dirty_buffer || buffer[i] != 0;
    }
    if (!g_module->fill.empty()) {
        std::memcpy(buffer, g_module->fill.data(), SM_COMMAND_BUFFER_SIZE);
    } else if (!g_module->commands.empty()) {
        std::string text = g_module->commands.front();
        g_module->commands.pop_front();
        std::memcpy(buffer, text.c_str(), text.size() + 1);
    }
    return 0;
}
void *const g_script_entries[5] = {
    nullptr, reinterpret_cast<void *>(&entry_start), reinterpret_cast<void *>(&entry_exit),
    reinterpret_cast<void *>(&entry_command), reinterpret_cast<void *>(&entry_poll)};

// ---- Files ----

// The launcher's files on the card (drive E, no directory per build).
const char MODULE_FILE[] = "mre/vesksm.vsm";
const char TEMP_FILE[] = "mre/vesksm.tmp";
const char COMMON_FILE[] = "mre/common/vesksm.vsm";
const char RECORD_FILE[] = "mre/vesksm.ver";
const char RECORD_FILE_NEW[] = "mre/vesksm.ver.new";
const char MARK_FILE[] = "mre/vesksm.mark";

// ---- The fixture ----

// The downloader's report of event, as the launcher is handed it.
void tell(DownloadEvent event, bool over = false, DownloadCause cause = DOWNLOAD_CAUSE_NONE,
          int32_t done = 0, int32_t total = 0) {
    const DownloadReport report = {event, done, total, 0, cause, HTTP_REASON_NONE, "", over};
    on_download_event(&report);
}

class Launcher : public ::testing::Test {
  protected:
    explicit Launcher(host::Profile base = {})
        : signer(sm::make_signer(3, 0x10)), stranger(sm::make_signer(9, 0x40)),
          host(phone(std::move(base))) {}

    host::Profile phone(host::Profile base) {
        host::Profile profile = folders.profile();
        profile.storage_free_e = 8 * 1024 * 1024;
        profile.time_tick_start = base.time_tick_start;
        profile.module_script = base.module_script;
        return profile;
    }

    void SetUp() override {
        // The stand-in downloader has no reset of its own.
        g_download_context = DownloadContext{};
        g_http_retest_apn = HttpConnection{3, 80, VM_TCP_APN_NET, -1, -1};
        g_module = &module;
        payload = test::built_file("sample-store.hsm");
        DriveFolders::write(folders.res / "sm.pub", sm::public_key_text(signer));
        host.rt().res_dir = folders.res;
        script_module();
        // The network never answers: the test plays the downloader's side itself.
        HOST_OP(host.ops(), vm_tcp_connect,
                [](const char *, int32_t, int32_t, vm_tcp_cb) -> int32_t { return 9; });
        HOST_OP(host.ops(), vm_tcp_close, [](int32_t) {});
        vm_platform_forget_ops();
        host.start();
        host.sysevt(VM_MSG_CREATE);
    }
    void TearDown() override { g_module = nullptr; }

    void script_module() {
        HOST_OP(host.ops(), vm_sm_load, [](const char *path) -> int32_t {
            g_module->calls.push_back(std::string("load ") + path);
            if (g_module->on_load) {
                g_module->on_load();
            }
            int32_t result = 7;
            if (!g_module->load_results.empty()) {
                result = g_module->load_results.front();
                g_module->load_results.pop_front();
            }
            return result;
        });
        HOST_OP(host.ops(), vm_sm_get_func_entry, [](int32_t, int32_t index) -> void * {
            return index >= 1 && index <= 4 && !g_module->lacks[index] ? g_script_entries[index]
                                                                       : nullptr;
        });
        HOST_OP(host.ops(), vm_sm_unload, [](int32_t handle) -> int32_t {
            g_module->calls.push_back("unload " + std::to_string(handle));
            return 0;
        });
    }

    // Module files: signed with the launcher's key, or with a key it does not know.
    std::string good() const { return sm::module_file(payload, sm::good_text(signer, payload)); }
    std::string foreign() const {
        return sm::module_file(payload, sm::good_text(stranger, payload));
    }
    // The module signed as version n.
    std::string versioned(uint32_t n) const {
        return sm::module_file(
            payload, sm::text_with_comment(signer, payload, "version=" + std::to_string(n)));
    }
    // Another release of version n: the same payload, signed with another comment.
    std::string rebuilt(uint32_t n) const {
        return sm::module_file(
            payload,
            sm::text_with_comment(signer, payload, "version=" + std::to_string(n) + " rebuilt"));
    }
    // The version record on the card: written by the test, read back.
    void record(uint32_t n) {
        uint8_t bytes[VERSION_RECORD_SIZE];
        version_record_encode(n, bytes);
        put(RECORD_FILE, std::string(reinterpret_cast<const char *>(bytes), sizeof bytes));
    }
    std::optional<uint32_t> recorded() const {
        std::string bytes = card(RECORD_FILE).value_or("");
        uint32_t n = 0;
        if (!version_record_decode(reinterpret_cast<const uint8_t *>(bytes.data()),
                                   static_cast<uint32_t>(bytes.size()), &n)) {
            return std::nullopt;
        }
        return n;
    }
    void put(const char *file, const std::string &bytes) {
        DriveFolders::write(folders.card / file, bytes);
    }
    std::optional<std::string> card(const char *file) const {
        return DriveFolders::read(folders.card / file);
    }

    void paint() { host.sysevt(VM_MSG_PAINT); }
    // The texts of every frame flushed so far.
    std::vector<Lines> frames() const {
        std::vector<Lines> out;
        for (const auto &frame : host.events("frame")) {
            out.push_back(frame["texts"].get<Lines>());
        }
        return out;
    }
    Lines last_frame() const {
        auto all = frames();
        return all.empty() ? Lines{"(no frame)"} : all.back();
    }
    // Log messages that start with prefix.
    Lines logged(const std::string &prefix) const {
        Lines out;
        for (const std::string &line : host.messages()) {
            if (line.rfind(prefix, 0) == 0) {
                out.push_back(line);
            }
        }
        return out;
    }
    Lines downloads() const { return logged("http_download : "); }
    Lines module_calls(const std::string &prefix) const {
        Lines out;
        for (const std::string &call : module.calls) {
            if (call.rfind(prefix, 0) == 0) {
                out.push_back(call);
            }
        }
        return out;
    }

    // A paint that starts a download (no module on the card, room enough).
    void start_downloading() {
        paint();
        ASSERT_EQ(g_launcher.launcher_state, LAUNCHER_DOWNLOADING);
    }
    void progress(int32_t done, int32_t total) {
        tell(DOWNLOAD_PROGRESS, false, DOWNLOAD_CAUSE_NONE, done, total);
    }
    // The downloader has written bytes into the temporary file and completes: as it does, it
    // gives the shared buffer back before it reports.
    void complete(const std::string &bytes) {
        put(TEMP_FILE, bytes);
        shared_buffer_give(SHARED_BUFFER_DOWNLOAD);
        const int32_t size = static_cast<int32_t>(bytes.size());
        tell(DOWNLOAD_COMPLETED, true, DOWNLOAD_CAUSE_NONE, size, size);
    }
    // One command request: the next poll falls due within 500 ms of the last one.
    void command(const std::string &text) {
        module.commands.push_back(text);
        host.advance(LAUNCHER_POLL_PERIOD_MS);
    }
    // The phone dies and starts the launcher again: nothing of the run is left but the card.
    void restart_phone() {
        launcher_reset();
        g_download_context = DownloadContext{};
        host.start();
        host.sysevt(VM_MSG_CREATE);
    }
    // A module loaded from the card and started: the state after a paint with a valid module.
    void start_module() {
        put(MODULE_FILE, good());
        paint();
        ASSERT_EQ(g_launcher.launcher_state, LAUNCHER_STARTED);
    }

    DriveFolders folders;
    sm::Signer signer;
    sm::Signer stranger;
    test::TestHost host;
    ScriptedModule module;
    std::string payload;
};

// ---- The paint step ----

TEST_F(Launcher, AValidModuleAtTheFirstPaintIsLoadedAndStartedWithoutADownload) {
    put(MODULE_FILE, good());
    paint();
    EXPECT_EQ(g_launcher.launcher_state, LAUNCHER_STARTED);
    EXPECT_EQ(module.calls, Lines({"load E:\\mre\\vesksm.vsm", "start(1)"}));
    EXPECT_EQ(frames(), std::vector<Lines>({{""}})); // the background and the logo only
    EXPECT_TRUE(downloads().empty());
    EXPECT_TRUE(logged("sys_driver_size=").empty());
}

TEST_F(Launcher, WithoutASimOnlyInsertSimIsShownInEveryState) {
    put(MODULE_FILE, good());
    host.rt().profile.sim_present = false;
    for (LauncherState state :
         {LAUNCHER_CHECK, LAUNCHER_DOWNLOADING, LAUNCHER_STARTED, LAUNCHER_RUNNING,
          LAUNCHER_EXIT_PENDING, LAUNCHER_RUN_PENDING, LAUNCHER_RESTART_PENDING}) {
        g_launcher.launcher_state = state;
        paint();
        EXPECT_EQ(last_frame(), Lines({"insert sim"})) << int(state);
        EXPECT_EQ(g_launcher.launcher_state, state);
    }
    EXPECT_TRUE(module.calls.empty());
    EXPECT_TRUE(downloads().empty());

    host.rt().profile.sim_present = true;
    g_launcher.launcher_state = LAUNCHER_CHECK;
    paint();
    EXPECT_EQ(g_launcher.launcher_state, LAUNCHER_STARTED);
}

TEST_F(Launcher, FreeSpaceOf307200StartsTheDownloadAnd307199DoesNot) {
    host.rt().profile.storage_free_e = LAUNCHER_FREE_SPACE_MIN - 1;
    paint();
    EXPECT_EQ(logged("sys_driver_size="), Lines({"sys_driver_size=307199"}));
    EXPECT_EQ(last_frame(), Lines({"insufficient memory"}));
    EXPECT_EQ(g_launcher.launcher_state, LAUNCHER_CHECK);
    EXPECT_TRUE(downloads().empty());

    host.rt().profile.storage_free_e = LAUNCHER_FREE_SPACE_MIN;
    paint();
    EXPECT_EQ(logged("sys_driver_size=").back(), "sys_driver_size=307200");
    EXPECT_EQ(last_frame(), Lines({"downloading..."}));
    EXPECT_EQ(downloads(), Lines({"http_download : E:\\mre\\vesksm.tmp, 1"}));
    EXPECT_EQ(g_launcher.launcher_state, LAUNCHER_DOWNLOADING);
}

TEST_F(Launcher, FreeSpaceAbove2GiBCountsAsPlenty) {
    host.rt().profile.storage_free_e = int64_t{3} << 30; // negative as a signed 32-bit number
    paint();
    EXPECT_EQ(g_launcher.launcher_state, LAUNCHER_DOWNLOADING);
}

TEST_F(Launcher, AModuleSignedWithAnotherKeyIsNeitherLoadedNorKeptFromADownload) {
    put(MODULE_FILE, foreign());
    paint();
    EXPECT_TRUE(module_calls("load").empty());
    EXPECT_EQ(g_launcher.launcher_state, LAUNCHER_DOWNLOADING);
}

TEST_F(Launcher, ACommonModuleTakesTheModulesPlaceBeforeTheCheck) {
    put(MODULE_FILE, foreign());
    put(COMMON_FILE, good());
    paint();
    EXPECT_EQ(card(MODULE_FILE), good());
    EXPECT_FALSE(card(COMMON_FILE));
    EXPECT_EQ(module.calls, Lines({"load E:\\mre\\vesksm.vsm", "start(1)"}));
}

// Refuses every rename, as a card that takes no more changes would.
int32_t rename_refused(const vm_wchar *, const vm_wchar *) {
    return -1;
}

TEST_F(Launcher, ACommonModuleThatCouldNotBeMovedInIsMovedAtTheNextPaintNotFetched) {
    put(MODULE_FILE, foreign());
    put(COMMON_FILE, good());
    auto rename = host.ops().find("vm_file_rename");
    HOST_OP(host.ops(), vm_file_rename, rename_refused);
    vm_platform_forget_ops();
    paint();
    EXPECT_FALSE(card(MODULE_FILE)); // the refused module was deleted first
    EXPECT_EQ(card(COMMON_FILE), good());
    EXPECT_EQ(last_frame(), Lines({"fails to load!"}));
    EXPECT_TRUE(downloads().empty());
    EXPECT_EQ(g_launcher.launcher_state, LAUNCHER_CHECK);

    host.ops().set("vm_file_rename", reinterpret_cast<decltype(&::vm_file_rename)>(rename));
    vm_platform_forget_ops();
    paint();
    EXPECT_EQ(card(MODULE_FILE), good());
    EXPECT_EQ(module.calls, Lines({"load E:\\mre\\vesksm.vsm", "start(1)"}));
    EXPECT_TRUE(downloads().empty());
}

struct LoadFailure {
    int32_t result;
    Lines shown;
};

TEST_F(Launcher, LoadFailuresShowTheirMessageAndTheNextPaintTriesAgain) {
    const LoadFailure cases[] = {
        {-5, {"out of memory", "please close some applications!"}},
        {-6, {"out of memory", "please close some applications!"}},
        {-2, {"system error!"}},
        {-1, {"system error!"}},
    };
    put(MODULE_FILE, good());
    for (const LoadFailure &c : cases) {
        module.calls.clear();
        module.load_results = {c.result};
        paint();
        EXPECT_EQ(last_frame(), c.shown) << c.result;
        EXPECT_EQ(g_launcher.launcher_state, LAUNCHER_CHECK) << c.result;
        EXPECT_EQ(module.calls, Lines({"load E:\\mre\\vesksm.vsm"})) << c.result;
    }
    paint();
    EXPECT_EQ(g_launcher.launcher_state, LAUNCHER_STARTED);
    EXPECT_TRUE(downloads().empty());
}

// ---- The memory card ----

class LauncherNeedingACard : public Launcher {
  protected:
    void SetUp() override {
        DriveFolders::write(folders.res / "cfg", "<url>http://localhost/vsm?a=1</url>\n"
                                                 "<tcard>true</tcard>\n");
        host.rt().profile.card_present = false;
        Launcher::SetUp();
    }
};

TEST_F(LauncherNeedingACard, WithoutTheCardOnlyInsertTCardIsShownUntilItIsIn) {
    paint();
    paint();
    EXPECT_EQ(frames(), std::vector<Lines>({{"Insert T-Card"}, {"Insert T-Card"}}));
    EXPECT_EQ(g_launcher.launcher_state, LAUNCHER_CHECK);
    EXPECT_TRUE(downloads().empty());

    host.rt().profile.card_present = true; // card-in
    paint();
    EXPECT_EQ(last_frame(), Lines({"downloading..."}));
    EXPECT_EQ(g_launcher.launcher_state, LAUNCHER_DOWNLOADING);
    // Pulled out during the download: the message, and the download's state stays.
    host.rt().profile.card_present = false;
    paint();
    EXPECT_EQ(last_frame(), Lines({"Insert T-Card"}));
    EXPECT_EQ(g_launcher.launcher_state, LAUNCHER_DOWNLOADING);
}

// ---- Progress ----

TEST_F(Launcher, APaintBeforeTheFirstProgressShowsNoFigureAndAfterItTheFigure) {
    start_downloading();
    paint();
    EXPECT_EQ(last_frame(), Lines({"downloading..."}));
    progress(37, 100);
    EXPECT_EQ(last_frame(), Lines({"downloading...", "(37%)"}));
    host.clear_log();
    paint();
    EXPECT_EQ(last_frame(), Lines({"downloading...", "(37%)"}));
    EXPECT_EQ(logged("paint "), Lines({"paint (37%)"}));
}

TEST_F(Launcher, ProgressIsDrawnWhenItChangedAndAtMostOnceASecondExceptAtTheLastByte) {
    start_downloading();
    size_t before = frames().size();
    progress(0, 0); // no total yet
    EXPECT_EQ(g_launcher.download_percent, -1);
    progress(1, 3);
    EXPECT_EQ(g_launcher.download_percent, 33); // truncated
    EXPECT_EQ(frames().size(), before + 1);
    progress(1, 3); // the same figure again
    EXPECT_EQ(frames().size(), before + 1);
    host.advance(1000);
    progress(2, 3); // changed, but only 1000 ms after the last drawing
    EXPECT_EQ(g_launcher.download_percent, 66);
    EXPECT_EQ(frames().size(), before + 1);
    EXPECT_EQ(last_frame(), Lines({"downloading...", "(33%)"}));
    host.advance(1);
    progress(2, 3);
    EXPECT_EQ(last_frame(), Lines({"downloading...", "(66%)"}));
    progress(3, 3); // the last byte is drawn at once
    EXPECT_EQ(last_frame(), Lines({"downloading...", "(100%)"}));
    EXPECT_EQ(frames().size(), before + 3);
}

struct PercentCase {
    int32_t done;
    int32_t total;
    int32_t percent;
};

TEST_F(Launcher, ThePercentageOfALargeModuleNeverOverflowsAndStaysWithin0To100) {
    const PercentCase cases[] = {
        {25000000, 30000000, 83},
        {2147483647, 2147483647, 100},
        {21474837, 2147483647, 1},
        {600, 500, 100},
        {-20, 500, 0},
    };
    start_downloading();
    for (const PercentCase &c : cases) {
        progress(c.done, c.total);
        EXPECT_EQ(g_launcher.download_percent, c.percent) << c.done << "/" << c.total;
    }
}

// The figure is computed without a 64-bit division (the phone has it only as a library call):
// it must still equal the exact quotient everywhere, at the edges and in between.
TEST(PercentOf, EqualsTheExactTruncatedQuotientForEvery32BitCount) {
    uint32_t x = 12345;
    auto next = [&x] { return x = x * 1103515245u + 12345u; };
    for (int i = 0; i < 100000; ++i) {
        int32_t total = static_cast<int32_t>(next() >> (1 + next() % 31));
        int32_t done = total > 0 ? static_cast<int32_t>(next() % static_cast<uint32_t>(total)) : 0;
        int64_t exact = total > 0 ? static_cast<int64_t>(done) * 100 / total : 0;
        ASSERT_EQ(percent_of(done, total), exact) << done << "/" << total;
    }
    EXPECT_EQ(percent_of(2147483646, 2147483647), 99);
    EXPECT_EQ(percent_of(1, 3), 33);
    EXPECT_EQ(percent_of(0, 0), 0);
}

TEST_F(Launcher, ASecondDownloadStartsWithoutAFigureAndShowsIts100) {
    start_downloading();
    progress(100, 100);
    complete(foreign()); // refused: fetched again at once
    ASSERT_EQ(downloads().size(), 2u);
    EXPECT_EQ(g_launcher.download_percent, -1);
    paint();
    EXPECT_EQ(last_frame(), Lines({"downloading..."}));
    progress(100, 100);
    EXPECT_EQ(last_frame(), Lines({"downloading...", "(100%)"}));
}

// Times near the tick count's limits.
class LauncherClock : public Launcher, public ::testing::WithParamInterface<uint32_t> {
  protected:
    LauncherClock() : Launcher(clock(GetParam())) {}
    static host::Profile clock(uint32_t start) {
        host::Profile profile;
        profile.time_tick_start = start;
        return profile;
    }
};

TEST_P(LauncherClock, ProgressKeepsItsPaceAcrossTheTickCountsWrap) {
    start_downloading();
    size_t before = frames().size();
    progress(10, 100); // the first figure is drawn at once, whatever the tick count
    EXPECT_EQ(frames().size(), before + 1);
    host.advance(600);
    progress(20, 100);
    EXPECT_EQ(frames().size(), before + 1);
    host.advance(401);
    progress(20, 100);
    EXPECT_EQ(frames().size(), before + 2);
    EXPECT_EQ(last_frame(), Lines({"downloading...", "(20%)"}));
}

TEST_P(LauncherClock, TheModuleIsAskedEvery500MsAcrossTheTickCountsWrap) {
    start_module();
    host.advance(3000);
    // The timer fires every 100 ms; the module is asked at most every 500 ms, and at once
    // in the first 500 ms whatever the start value.
    size_t asked = module_calls("command").size();
    EXPECT_GE(asked, 6u);
    EXPECT_LE(asked, 7u);
}

INSTANTIATE_TEST_SUITE_P(Ticks, LauncherClock,
                         ::testing::Values(0u, 4294967295u - 700u, 2147483648u + 1000u,
                                           2147483647u - 200u));

// ---- Installation ----

TEST_F(Launcher, AValidDownloadReplacesTheModuleAndIsLoadedAndStarted) {
    put(MODULE_FILE, foreign());
    start_downloading();
    std::string file = good();
    complete(file);
    EXPECT_EQ(card(MODULE_FILE), file);
    EXPECT_FALSE(card(TEMP_FILE));
    EXPECT_EQ(module.calls, Lines({"load E:\\mre\\vesksm.vsm", "start(1)"}));
    EXPECT_EQ(g_launcher.launcher_state, LAUNCHER_STARTED);
}

TEST_F(Launcher, AValidDownloadThatFailsToLoadWaitsForTheNextPaint) {
    start_downloading();
    module.load_results = {-6};
    complete(good());
    EXPECT_EQ(last_frame(), Lines({"out of memory", "please close some applications!"}));
    EXPECT_EQ(g_launcher.launcher_state, LAUNCHER_CHECK);
    paint();
    EXPECT_EQ(g_launcher.launcher_state, LAUNCHER_STARTED);
    EXPECT_EQ(downloads().size(), 1u);
}

TEST_F(Launcher, InvalidDownloadsAreFetchedAgainTwiceThenTheLauncherWaitsForTheNextVisit) {
    start_downloading();
    size_t before = frames().size();
    complete(foreign());
    complete("not a module at all");
    EXPECT_EQ(logged("downloaded vsm is invalid"),
              Lines(2, "downloaded vsm is invalid, delete file"));
    EXPECT_EQ(card(TEMP_FILE).value_or(""), ""); // the refused bytes are gone
    // Fetched again from the first byte: a refused file is never continued.
    EXPECT_EQ(downloads(), Lines({"http_download : E:\\mre\\vesksm.tmp, 1",
                                  "http_download : E:\\mre\\vesksm.tmp, 0",
                                  "http_download : E:\\mre\\vesksm.tmp, 0"}));
    EXPECT_EQ(frames().size(), before); // no message while it retries
    EXPECT_EQ(g_launcher.launcher_state, LAUNCHER_DOWNLOADING);

    complete(foreign()); // the third in a row
    EXPECT_EQ(last_frame(), Lines({"load error and retry"}));
    EXPECT_EQ(g_launcher.launcher_state, LAUNCHER_CHECK);
    EXPECT_EQ(downloads().size(), 3u);
    EXPECT_FALSE(card(TEMP_FILE));
    host.advance(5000);
    EXPECT_EQ(downloads().size(), 3u); // nothing more until the user comes back

    paint();
    EXPECT_EQ(downloads().back(), "http_download : E:\\mre\\vesksm.tmp, 0");
    complete(foreign()); // still bad: the launcher stops again at once
    EXPECT_EQ(g_launcher.launcher_state, LAUNCHER_CHECK);
    EXPECT_EQ(downloads().size(), 4u);

    paint();
    complete(good()); // a good file later is installed
    EXPECT_EQ(g_launcher.launcher_state, LAUNCHER_STARTED);
    EXPECT_EQ(card(MODULE_FILE), good());
    EXPECT_TRUE(module_calls("load").size() == 1u);
}

// The server said nothing is missing but gave no size (a 416 without one): the launcher
// checks the bytes on the card as a module before it throws them away.
TEST_F(Launcher, AnUnsizedWholeFileIsInstalledAndAnyOtherFetchedFromZeroUncounted) {
    start_downloading();
    for (int i = 0; i < 4; ++i) { // more than the refused downloads that stop the launcher
        put(TEMP_FILE, foreign());
        shared_buffer_give(SHARED_BUFFER_DOWNLOAD);
        tell(DOWNLOAD_COMPLETED, true, DOWNLOAD_CAUSE_UNSIZED_416, 100, 0);
        EXPECT_EQ(g_launcher.launcher_state, LAUNCHER_DOWNLOADING) << i;
        EXPECT_EQ(card(TEMP_FILE).value_or(""), "") << i << ": emptied";
        EXPECT_EQ(downloads().back(), "http_download : E:\\mre\\vesksm.tmp, 0") << i;
    }
    EXPECT_EQ(logged("the temporary file is not the whole module"),
              Lines(4, "the temporary file is not the whole module, fetched again from 0"));
    EXPECT_TRUE(logged("downloaded vsm is invalid").empty()) << "no refusal counted";
    put(TEMP_FILE, good());
    shared_buffer_give(SHARED_BUFFER_DOWNLOAD);
    tell(DOWNLOAD_COMPLETED, true, DOWNLOAD_CAUSE_UNSIZED_416, 100, 0);
    EXPECT_EQ(g_launcher.launcher_state, LAUNCHER_STARTED);
    EXPECT_EQ(card(MODULE_FILE), good());
    EXPECT_EQ(downloads().size(), 5u) << "no request more";
}

// A check that could not be made: the platform's tag of the file does not read.
int32_t tag_unread(const vm_wchar *, int32_t, void *, int32_t *) {
    return -1;
}

TEST_F(Launcher, ADownloadThatCouldNotBeCheckedIsKeptAndCheckedAgainAtTheNextPaint) {
    start_downloading();
    auto read_tag = host.ops().find("vm_get_vm_tag");
    HOST_OP(host.ops(), vm_get_vm_tag, tag_unread);
    vm_platform_forget_ops();
    complete(good());
    EXPECT_EQ(logged("downloaded vsm"),
              Lines({"downloaded vsm could not be checked, kept for the next paint"}));
    EXPECT_EQ(card(TEMP_FILE), good()); // not thrown away
    EXPECT_FALSE(card(MODULE_FILE));
    EXPECT_EQ(last_frame(), Lines({"load error and retry"}));
    EXPECT_EQ(g_launcher.launcher_state, LAUNCHER_CHECK);
    EXPECT_EQ(downloads().size(), 1u); // nothing fetched again meanwhile

    // The next paint continues the download from its end, and the check passes now.
    host.ops().set("vm_get_vm_tag", reinterpret_cast<decltype(&::vm_get_vm_tag)>(read_tag));
    vm_platform_forget_ops();
    paint();
    EXPECT_EQ(downloads().back(), "http_download : E:\\mre\\vesksm.tmp, 1");
    complete(good());
    EXPECT_EQ(g_launcher.launcher_state, LAUNCHER_STARTED);
    EXPECT_EQ(card(MODULE_FILE), good());
}

TEST_F(Launcher, AValidInstallClearsTheCountOfRefusedDownloads) {
    start_downloading();
    complete(foreign());
    complete(foreign());
    complete(good());
    ASSERT_EQ(g_launcher.launcher_state, LAUNCHER_STARTED);
    // Later, in the same run, the module is gone and a download is refused again.
    g_launcher.launcher_state = LAUNCHER_CHECK;
    g_store_module.sm_handle = -1;
    std::filesystem::remove(folders.card / MODULE_FILE);
    paint();
    EXPECT_EQ(downloads().back(), "http_download : E:\\mre\\vesksm.tmp, 1");
    complete(foreign());
    EXPECT_EQ(g_launcher.launcher_state, LAUNCHER_DOWNLOADING); // fetched again at once
}

TEST_F(Launcher, AFailedReplacementLoadsNothingAndKeepsTheCheckedFile) {
    put(MODULE_FILE, foreign());
    HOST_OP(host.ops(), vm_file_rename,
            [](const vm_wchar *, const vm_wchar *) -> int32_t { return -1; });
    vm_platform_forget_ops();
    start_downloading();
    std::string file = good();
    complete(file);
    EXPECT_EQ(last_frame(), Lines({"fails to load!"}));
    EXPECT_EQ(g_launcher.launcher_state, LAUNCHER_CHECK);
    EXPECT_TRUE(module_calls("load").empty());
    EXPECT_EQ(card(TEMP_FILE), file);
}

TEST_F(Launcher, DownloadEventsOutsideADownloadChangeNothing) {
    start_module();
    std::string running = *card(MODULE_FILE);
    for (LauncherState state : {LAUNCHER_CHECK, LAUNCHER_STARTED, LAUNCHER_RUNNING,
                                LAUNCHER_RUN_PENDING, LAUNCHER_RELOAD_PENDING}) {
        g_launcher.launcher_state = state;
        size_t before = frames().size();
        progress(50, 100);
        tell(DOWNLOAD_FAILED);
        complete(good() + "x");
        EXPECT_EQ(frames().size(), before) << int(state);
        EXPECT_EQ(g_launcher.launcher_state, state);
        EXPECT_EQ(card(MODULE_FILE), running);
    }
    EXPECT_EQ(module_calls("load").size(), 1u);
    EXPECT_EQ(downloads().size(), 0u);
}

TEST_F(Launcher, OtherDownloadEventsChangeNothing) {
    start_downloading();
    size_t before = frames().size();
    for (DownloadEvent event :
         std::vector<DownloadEvent>{DOWNLOAD_STARTED, DOWNLOAD_CONNECTED, DOWNLOAD_REQUEST_SENT,
                                    DOWNLOAD_HEADER_DONE, 8, -1}) {
        tell(event);
    }
    EXPECT_EQ(frames().size(), before);
    EXPECT_EQ(g_launcher.launcher_state, LAUNCHER_DOWNLOADING);
}

// ---- Download failures ----

TEST_F(Launcher, AFailureTheDownloaderRecoversFromKeepsTheDownload) {
    start_downloading();
    tell(DOWNLOAD_FAILED); // not over: the watchdog starts it again later
    EXPECT_EQ(last_frame(), Lines({"network error!"}));
    EXPECT_EQ(g_launcher.launcher_state, LAUNCHER_DOWNLOADING);
}

TEST_F(Launcher, AFinalFailureEndsTheDownloadAndTheNextPaintTriesAgain) {
    start_downloading();
    progress(40, 100);
    tell(DOWNLOAD_FAILED, true); // refused connects past the limit: nothing is armed
    EXPECT_EQ(last_frame(), Lines({"network error!"}));
    EXPECT_EQ(g_launcher.launcher_state, LAUNCHER_CHECK);
    paint(); // no stale (40%): the next visit starts again
    EXPECT_EQ(downloads().size(), 2u);
    EXPECT_EQ(last_frame(), Lines({"downloading..."}));
}

TEST_F(Launcher, AfterAFailureTheNextFigureReplacesTheErrorAtOnceAndPaintsShowTheError) {
    start_downloading();
    progress(26, 100);
    tell(DOWNLOAD_FAILED); // the watchdog brings the next attempt
    EXPECT_EQ(last_frame(), Lines({"network error!"}));
    paint(); // nothing downloads while the watchdog waits: the error stays
    EXPECT_EQ(last_frame(), Lines({"network error!"}));
    host.advance(10);
    progress(26, 100); // the next attempt's first bytes, the same figure, within the second
    EXPECT_EQ(last_frame(), Lines({"downloading...", "(26%)"}));
    paint();
    EXPECT_EQ(last_frame(), Lines({"downloading...", "(26%)"}));
    host.advance(10);
    progress(27, 100); // and then at most once a second again
    EXPECT_EQ(last_frame(), Lines({"downloading...", "(26%)"}));
}

// A server that accepts and never answers: after the first attempt the screen says so.
TEST_F(Launcher, ASilentAttemptShowsTheNetworkErrorAsACutDoes) {
    start_downloading();
    tell(DOWNLOAD_STARTED, false, DOWNLOAD_CAUSE_SILENCE); // the watchdog's restart
    EXPECT_EQ(last_frame(), Lines({"network error!"}));
    EXPECT_EQ(g_launcher.launcher_state, LAUNCHER_DOWNLOADING);
    progress(5, 100);
    EXPECT_EQ(last_frame(), Lines({"downloading...", "(5%)"}));
}

// A card put in without the launcher's folders (blank, or the folder removed) is used at once:
// they are made before the download opens its file.
TEST_F(Launcher, ACardWithoutTheLaunchersFoldersIsUsedAtOnce) {
    std::filesystem::remove_all(folders.card / "mre");
    paint();
    EXPECT_EQ(g_launcher.launcher_state, LAUNCHER_DOWNLOADING);
    EXPECT_EQ(last_frame(), Lines({"downloading..."}));
    EXPECT_TRUE(logged("fails to open file E:\\mre\\vesksm.tmp").empty());
    EXPECT_EQ(card(TEMP_FILE), "");
    EXPECT_EQ(logged("http_retest_apn{net}").size(), 1u) << "the request goes out";
}

struct StorageCase {
    const char *name;
    bool card_out;
    Lines shown;
};

// Storage is not the network: the download is over, the screen says why, and nothing more
// happens until a paint checks again and resumes from the bytes on the card.
TEST_F(Launcher, AStorageFailureShowsItsCauseAndThePaintAfterTheFixResumes) {
    const StorageCase cases[] = {
        {"no room", false, {"insufficient memory"}},
        {"the card pulled out", true, {"Insert T-Card"}},
    };
    for (const StorageCase &c : cases) {
        g_launcher.launcher_state = LAUNCHER_CHECK;
        size_t starts = downloads().size();
        start_downloading();
        progress(40, 100);
        host.rt().profile.card_present = !c.card_out;
        tell(DOWNLOAD_STORAGE_FAILED, true);
        EXPECT_EQ(last_frame(), c.shown) << c.name;
        EXPECT_EQ(g_launcher.launcher_state, LAUNCHER_CHECK) << c.name;
        host.advance(120000);
        EXPECT_EQ(downloads().size(), starts + 1) << c.name << ": no request before a paint";
        if (c.card_out) {
            paint(); // still out: the paint says so and starts nothing
            EXPECT_EQ(last_frame(), c.shown) << c.name;
            EXPECT_EQ(downloads().size(), starts + 1) << c.name;
            host.rt().profile.card_present = true;
        }
        paint();
        EXPECT_EQ(downloads().size(), starts + 2) << c.name;
        EXPECT_EQ(downloads().back(), "http_download : E:\\mre\\vesksm.tmp, 1") << c.name;
        EXPECT_EQ(g_launcher.launcher_state, LAUNCHER_DOWNLOADING) << c.name;
    }
}

// With the real downloader: a card that takes no writes ends the download inside its start,
// before any connect, and the paint shows it.
TEST_F(Launcher, AReadOnlyCardShowsInsufficientMemoryWithoutARequest) {
    host.rt().profile.storage_read_only_e = true;
    paint();
    EXPECT_EQ(last_frame(), Lines({"insufficient memory"}));
    EXPECT_EQ(g_launcher.launcher_state, LAUNCHER_CHECK);
    EXPECT_TRUE(logged("http_retest_apn").empty()) << "no connect";
    EXPECT_EQ(logged("fails to open file E:\\mre\\vesksm.tmp").size(), 1u);
    EXPECT_EQ(downloads().size(), 1u);
}

// A failure that http_download reports before it returns (a connect refused at once) counts
// as one of this download: "network error!" is drawn.
LauncherState g_state_seen = 0xFF;
bool g_fail_inside = false;

TEST_F(Launcher, AFailureReportedFromInsideTheStartIsShown) {
    HOST_OP(host.ops(), vm_app_log, [](const char *line) {
        host::runtime().log.write(line);
        if (g_fail_inside && std::strstr(line, "\thttp_download : ") != nullptr) {
            g_fail_inside = false;
            g_state_seen = g_launcher.launcher_state;
            tell(DOWNLOAD_FAILED);
        }
    });
    vm_platform_forget_ops();
    g_fail_inside = true;
    paint();
    EXPECT_EQ(g_state_seen, LAUNCHER_DOWNLOADING);
    EXPECT_EQ(last_frame(), Lines({"network error!"}));
    EXPECT_EQ(g_launcher.launcher_state, LAUNCHER_DOWNLOADING);
}

// ---- Commands ----

TEST_F(Launcher, EachRequestPollsFirstAndFindsTheBufferEmpty) {
    start_module();
    module.calls.clear();
    command("sm:started");
    command("");
    EXPECT_EQ(module.calls, Lines({"poll", "command", "poll", "command"}));
    EXPECT_FALSE(module.dirty_buffer);
    EXPECT_EQ(g_launcher.launcher_state, LAUNCHER_RUNNING);
}

TEST_F(Launcher, TheModuleIsNotAskedAgainWithin500Ms) {
    start_module();
    host.advance(500); // the first request
    module.calls.clear();
    host.advance(499);
    EXPECT_TRUE(module.calls.empty());
    host.advance(1);
    EXPECT_EQ(module.calls, Lines({"poll", "command"}));
    // Called directly, however often: nothing within 500 ms of the last request.
    uint32_t now = vm_get_tick_count();
    on_process_command(now + 1);
    on_process_command(now + 499);
    EXPECT_EQ(module_calls("command").size(), 1u);
    on_process_command(now + 500);
    EXPECT_EQ(module_calls("command").size(), 2u);
}

TEST_F(Launcher, StartedIsTakenInEveryState) {
    start_module();
    for (LauncherState state :
         {LAUNCHER_CHECK, LAUNCHER_STARTED, LAUNCHER_RESTART_PENDING, LAUNCHER_RELOAD_PENDING,
          LAUNCHER_RUN_PENDING, LAUNCHER_EXIT_PENDING, LAUNCHER_RUNNING}) {
        g_launcher.launcher_state = state;
        command("sm:started");
        EXPECT_EQ(g_launcher.launcher_state, LAUNCHER_RUNNING) << int(state);
    }
}

TEST_F(Launcher, ExitAsksTheModuleToExitThenUnloadsItAndEnds) {
    start_module();
    command("sm:started");
    host.clear_log();
    command("exit");
    EXPECT_EQ(g_launcher.launcher_state, LAUNCHER_EXIT_PENDING);
    EXPECT_EQ(module.calls.back(), "exit");
    EXPECT_EQ(logged("on_process_command"), Lines({"on_process_command : cmd = exit"}));
    EXPECT_FALSE(host.rt().app.ended());
    command("sm:exited");
    EXPECT_EQ(g_launcher.launcher_state, LAUNCHER_EXITING);
    EXPECT_EQ(module.calls.back(), "unload 7");
    host.settle();
    EXPECT_TRUE(host.rt().app.ended());
    EXPECT_EQ(host.rt().app.exit_status(), 0);
}

struct IgnoredText {
    const char *text;
    LauncherState state;
};

TEST_F(Launcher, TextsOutsideTheGrammarAreLoggedAndIgnored) {
    const IgnoredText cases[] = {
        {"exit:x", LAUNCHER_RUNNING},
        {"Exit", LAUNCHER_RUNNING},
        {"exit ", LAUNCHER_RUNNING},
        {"run", LAUNCHER_RUNNING},
        {"sm:Started", LAUNCHER_RUNNING},
        {"sm:started:x", LAUNCHER_RUNNING},
        {"sm:", LAUNCHER_RUNNING},
        {"sm", LAUNCHER_RUNNING},
        {":", LAUNCHER_RUNNING},
        {"SM:restart", LAUNCHER_RUNNING},
        {"sm:exited", LAUNCHER_RUNNING},
        {"sm:exited", LAUNCHER_STARTED},
        {"sm:exited", LAUNCHER_CHECK},
        {"sm:exited", LAUNCHER_DOWNLOADING},
        {"run :E:\\a.vxp", LAUNCHER_RUNNING},
    };
    start_module();
    for (const IgnoredText &c : cases) {
        g_launcher.launcher_state = c.state;
        module.calls.clear();
        host.clear_log();
        command(c.text);
        EXPECT_EQ(g_launcher.launcher_state, c.state) << c.text;
        EXPECT_EQ(module.calls, Lines({"poll", "command"})) << c.text;
        EXPECT_EQ(logged("on_process_command"),
                  Lines({std::string("on_process_command : cmd = ") + c.text}));
    }
    EXPECT_EQ(g_launcher.pending_app_path, nullptr);
}

TEST_F(Launcher, RunStartsTheApplicationOnceTheModuleHasExitedAndFreesThePath) {
    DriveFolders::write(folders.card / "apps/game.vxp", "app");
    start_module();
    command("sm:started");
    host.clear_log();
    command("run:E:\\apps\\game.vxp");
    EXPECT_EQ(g_launcher.launcher_state, LAUNCHER_RUN_PENDING);
    EXPECT_EQ(module.calls.back(), "exit");
    ASSERT_NE(g_launcher.pending_app_path, nullptr);
    EXPECT_STREQ(g_launcher.pending_app_path, "E:\\apps\\game.vxp");
    EXPECT_EQ(logged("start app"), Lines({"start app E:\\apps\\game.vxp"}));
    EXPECT_TRUE(host.events("app_start").empty());

    command("sm:exited");
    EXPECT_EQ(module.calls.back(), "unload 7");
    EXPECT_EQ(logged("vm_start_app "), Lines({"vm_start_app E:\\apps\\game.vxp (16)"}));
    auto started = host.events("app_start");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0]["path"], "E:\\apps\\game.vxp");
    EXPECT_EQ(g_launcher.launcher_state, LAUNCHER_CHECK);
    EXPECT_EQ(g_launcher.pending_app_path, nullptr);
    EXPECT_FALSE(host.rt().app.ended()); // "force quit" is off in the shipped configuration

    // The application gives the screen back: the module is checked, loaded and started again.
    module.calls.clear();
    host.advance(1000);
    EXPECT_EQ(module.calls.at(0), "load E:\\mre\\vesksm.vsm");
    EXPECT_EQ(module.calls.at(1), "start(1)");
    EXPECT_EQ(g_launcher.launcher_state, LAUNCHER_STARTED);
}

TEST_F(Launcher, ALaterRunReplacesThePathAndAnEmptyPathStartsNothing) {
    start_module();
    command("run:E:\\apps\\first.vxp");
    auto blocks = host.rt().heap.live_blocks();
    command("run:");
    EXPECT_EQ(host.rt().heap.live_blocks(), blocks); // the first path was released
    ASSERT_NE(g_launcher.pending_app_path, nullptr);
    EXPECT_STREQ(g_launcher.pending_app_path, "");
    host.clear_log();
    command("sm:exited");
    EXPECT_EQ(logged("path["), Lines({"path[] unable to start."}));
    EXPECT_EQ(g_launcher.launcher_state, LAUNCHER_CHECK);
    EXPECT_EQ(g_launcher.pending_app_path, nullptr);
}

TEST_F(Launcher, ExitedWithoutAPathGoesBackToChecking) {
    start_module();
    g_launcher.launcher_state = LAUNCHER_RUN_PENDING;
    command("sm:exited");
    EXPECT_EQ(module.calls.back(), "unload 7");
    EXPECT_TRUE(logged("vm_start_app").empty());
    EXPECT_EQ(g_launcher.launcher_state, LAUNCHER_CHECK);
}

TEST_F(Launcher, RestartLoadsTheCheckedCommonModule) {
    start_module();
    command("sm:started");
    put(COMMON_FILE, good());
    command("sm:restart");
    EXPECT_EQ(g_launcher.launcher_state, LAUNCHER_RESTART_PENDING);
    EXPECT_EQ(module.calls.back(), "exit");
    module.calls.clear();
    host.clear_log();
    command("sm:exited");
    EXPECT_EQ(module.calls, Lines({"poll", "command", "unload 7",
                                   "load E:\\mre\\common\\vesksm.vsm", "start(1)"}));
    EXPECT_EQ(logged("load_sm : AS is successfully loaded "),
              Lines(2, "load_sm : AS is successfully loaded "));
    EXPECT_EQ(g_launcher.launcher_state, LAUNCHER_RESTART_PENDING);
    command("sm:started");
    EXPECT_EQ(g_launcher.launcher_state, LAUNCHER_RUNNING);
}

TEST_F(Launcher, ReloadLoadsTheCheckedModuleAgain) {
    start_module();
    command("sm:reload");
    EXPECT_EQ(g_launcher.launcher_state, LAUNCHER_RELOAD_PENDING);
    module.calls.clear();
    command("sm:exited");
    EXPECT_EQ(module.calls,
              Lines({"poll", "command", "unload 7", "load E:\\mre\\vesksm.vsm", "start(1)"}));
    EXPECT_EQ(g_launcher.launcher_state, LAUNCHER_RELOAD_PENDING);
}

struct AgainCase {
    const char *command;
    const char *file;     // the file the module is loaded from
    std::string contents; // what lies there ("" for nothing)
    int32_t load_result;
    bool loads; // vm_sm_load is reached
};

TEST_F(Launcher, ARestartOrReloadThatFailsItsCheckOrItsLoadShowsLoadError) {
    start_module();
    const AgainCase cases[] = {
        {"sm:restart", COMMON_FILE, "", 7, false},
        {"sm:restart", COMMON_FILE, foreign(), 7, false},
        {"sm:restart", COMMON_FILE, good(), -5, true},
        {"sm:reload", MODULE_FILE, foreign(), 7, false},
        {"sm:reload", MODULE_FILE, good(), -3, true},
    };
    for (const AgainCase &c : cases) {
        std::filesystem::remove(folders.card / c.file);
        if (!c.contents.empty()) {
            put(c.file, c.contents);
        }
        g_store_module.sm_handle = 7;
        g_launcher.launcher_state = LAUNCHER_RUNNING;
        command(c.command);
        LauncherState pending = g_launcher.launcher_state;
        module.calls.clear();
        module.load_results = {c.load_result};
        command("sm:exited");
        EXPECT_EQ(last_frame(), Lines({"load error"})) << c.command << " " << c.file;
        EXPECT_EQ(module_calls("load").size(), c.loads ? 1u : 0u) << c.command;
        EXPECT_TRUE(module_calls("start").empty()) << c.command;
        EXPECT_EQ(g_launcher.launcher_state, pending);
        module.load_results.clear();
    }
}

TEST_F(Launcher, AModuleThatCannotBeStartedIsUnloadedAndTheLoadFailureShown) {
    put(MODULE_FILE, good());
    module.lacks[VM_SM_ENTRY_START] = true;
    paint();
    EXPECT_EQ(module.calls, Lines({"load E:\\mre\\vesksm.vsm", "unload 7"}));
    EXPECT_EQ(last_frame(), Lines({"system error!"}));
    EXPECT_EQ(g_launcher.launcher_state, LAUNCHER_CHECK);
    EXPECT_EQ(g_store_module.sm_handle, -1);

    // Once it can be started, the next paint runs it...
    module.lacks[VM_SM_ENTRY_START] = false;
    module.calls.clear();
    paint();
    EXPECT_EQ(module.calls, Lines({"load E:\\mre\\vesksm.vsm", "start(1)"}));
    EXPECT_EQ(g_launcher.launcher_state, LAUNCHER_STARTED);

    // ...and a restart or a reload of one that cannot be started shows the load error.
    put(COMMON_FILE, good());
    for (const char *again : {"sm:restart", "sm:reload"}) {
        command(again);
        module.lacks[VM_SM_ENTRY_START] = true;
        module.calls.clear();
        command("sm:exited");
        EXPECT_EQ(module_calls("unload").size(), 2u) << again; // the old module, the new one
        EXPECT_TRUE(module_calls("start").empty()) << again;
        EXPECT_EQ(last_frame(), Lines({"load error"})) << again;
        EXPECT_EQ(g_store_module.sm_handle, -1);
        module.lacks[VM_SM_ENTRY_START] = false;
        g_store_module.sm_handle = 7;
    }
}

struct LeaveCase {
    const char *command;
    LauncherState after;
    const char *loaded; // the module loaded again at once, or nullptr
};

TEST_F(Launcher, AModuleWithoutAnExitEntryIsTakenAsExitedAtOnce) {
    DriveFolders::write(folders.card / "apps/game.vxp", "app");
    const LeaveCase cases[] = {
        {"run:E:\\apps\\game.vxp", LAUNCHER_CHECK, nullptr},
        {"sm:restart", LAUNCHER_RESTART_PENDING, "load E:\\mre\\common\\vesksm.vsm"},
        {"sm:reload", LAUNCHER_RELOAD_PENDING, "load E:\\mre\\vesksm.vsm"},
        {"exit", LAUNCHER_EXITING, nullptr},
    };
    start_module();
    put(COMMON_FILE, good());
    module.lacks[VM_SM_ENTRY_EXIT] = true;
    for (const LeaveCase &c : cases) {
        g_store_module.sm_handle = 7;
        module.calls.clear();
        host.clear_log();
        command(c.command);
        EXPECT_EQ(g_launcher.launcher_state, c.after) << c.command;
        Lines expected = {"poll", "command", "unload 7"};
        if (c.loaded != nullptr) {
            expected.push_back(c.loaded);
            expected.push_back("start(1)");
        }
        EXPECT_EQ(module.calls, expected) << c.command;
        EXPECT_EQ(logged("the module cannot be asked to exit"),
                  Lines({"the module cannot be asked to exit, taken as exited"}));
    }
    EXPECT_EQ(host.events("app_start").size(), 1u);
    EXPECT_EQ(g_launcher.pending_app_path, nullptr);
    host.settle();
    EXPECT_TRUE(host.rt().app.ended());
}

TEST_F(Launcher, ABufferFullOfNonZeroBytesEndsAtItsLastByte) {
    start_module();
    module.fill = "run:" + std::string(SM_COMMAND_BUFFER_SIZE - 4, 'a');
    host.advance(LAUNCHER_POLL_PERIOD_MS);
    ASSERT_EQ(g_launcher.launcher_state, LAUNCHER_RUN_PENDING);
    ASSERT_NE(g_launcher.pending_app_path, nullptr);
    EXPECT_EQ(std::strlen(g_launcher.pending_app_path), SM_COMMAND_BUFFER_SIZE - 5);
    module.fill = std::string(SM_COMMAND_BUFFER_SIZE, 'x');
    g_launcher.launcher_state = LAUNCHER_RUNNING;
    host.advance(LAUNCHER_POLL_PERIOD_MS);
    EXPECT_EQ(g_launcher.launcher_state, LAUNCHER_RUNNING);
}

// ---- Rollback: the version record ----

TEST_F(Launcher, AnOlderDownloadIsRefusedUntilTheRetryBoundAndANewerOneIsInstalledLater) {
    record(5);
    start_downloading();
    complete(versioned(3));
    complete(versioned(3));
    EXPECT_EQ(g_launcher.launcher_state, LAUNCHER_DOWNLOADING); // fetched again at once, twice
    complete(versioned(3));
    EXPECT_EQ(last_frame(), Lines({"load error and retry"}));
    EXPECT_EQ(g_launcher.launcher_state, LAUNCHER_CHECK);
    EXPECT_EQ(logged("vsm version"), Lines(3, "vsm version 3 is older than the recorded 5"));
    EXPECT_EQ(logged("downloaded vsm is invalid"),
              Lines(3, "downloaded vsm is invalid, delete file"));
    EXPECT_EQ(downloads().size(), 3u);
    EXPECT_FALSE(card(TEMP_FILE));
    EXPECT_TRUE(module_calls("load").empty());
    EXPECT_EQ(recorded(), 5u);

    paint();
    complete(versioned(6));
    EXPECT_EQ(g_launcher.launcher_state, LAUNCHER_STARTED);
    EXPECT_EQ(card(MODULE_FILE), versioned(6));
    EXPECT_EQ(recorded(), 6u);
    EXPECT_EQ(module_calls("load"), Lines({"load E:\\mre\\vesksm.vsm"}));
}

TEST_F(Launcher, TheFirstVersionedInstallSetsTheRecordBeforeTheModuleIsLoaded) {
    std::optional<uint32_t> at_load;
    module.on_load = [&] { at_load = recorded(); };
    start_downloading();
    host.clear_log();
    complete(versioned(5));
    ASSERT_EQ(g_launcher.launcher_state, LAUNCHER_STARTED);
    EXPECT_EQ(at_load, 5u);
    EXPECT_EQ(host.messages().at(0), "vm_file_rename:0");
    EXPECT_EQ(host.messages().at(1), "vesksm.ver: version 5 recorded");
}

TEST_F(Launcher, AnUnversionedInstallLeavesNoRecordAndTheSameVersionIsAReinstall) {
    start_downloading();
    complete(good());
    ASSERT_EQ(g_launcher.launcher_state, LAUNCHER_STARTED);
    EXPECT_FALSE(card(RECORD_FILE));

    record(5);
    g_launcher.launcher_state = LAUNCHER_CHECK;
    g_store_module.sm_handle = -1;
    std::filesystem::remove(folders.card / MODULE_FILE);
    paint();
    complete(versioned(5));
    EXPECT_EQ(g_launcher.launcher_state, LAUNCHER_STARTED);
    EXPECT_EQ(recorded(), 5u);
    EXPECT_TRUE(logged("vesksm.ver").empty()) << "the record is not written again";
}

TEST_F(Launcher, AModuleOlderThanTheRecordIsNotLoadedAtThePaintNorAtAReload) {
    record(5);
    put(MODULE_FILE, versioned(4));
    paint();
    EXPECT_TRUE(module_calls("load").empty());
    EXPECT_EQ(g_launcher.launcher_state, LAUNCHER_DOWNLOADING);
    EXPECT_EQ(logged("vsm version"), Lines({"vsm version 4 is older than the recorded 5"}));

    // Put there behind the running module's back: its reload fails.
    g_store_module.sm_handle = 7;
    g_launcher.launcher_state = LAUNCHER_RUNNING;
    command("sm:reload");
    command("sm:exited");
    EXPECT_EQ(last_frame(), Lines({"load error"}));
    EXPECT_TRUE(module_calls("load").empty());
}

TEST_F(Launcher, AnOlderCommonModuleIsRefusedAtThePaintAndAtARestartAndLeftInPlace) {
    record(5);
    put(MODULE_FILE, versioned(5));
    put(COMMON_FILE, versioned(4));
    paint();
    EXPECT_EQ(module.calls, Lines({"load E:\\mre\\vesksm.vsm", "start(1)"}));
    EXPECT_EQ(card(MODULE_FILE), versioned(5));
    EXPECT_EQ(card(COMMON_FILE), versioned(4));

    command("sm:started");
    command("sm:restart");
    module.calls.clear();
    command("sm:exited");
    EXPECT_EQ(last_frame(), Lines({"load error"}));
    EXPECT_TRUE(module_calls("load").empty());
    EXPECT_EQ(g_launcher.launcher_state, LAUNCHER_RESTART_PENDING);
    EXPECT_EQ(card(COMMON_FILE), versioned(4));
    EXPECT_EQ(recorded(), 5u);
}

TEST_F(Launcher, ANewerCommonModuleRunsAtARestartAndIsRecordedBeforeItRuns) {
    record(5);
    put(MODULE_FILE, versioned(5));
    paint();
    ASSERT_EQ(g_launcher.launcher_state, LAUNCHER_STARTED);
    put(COMMON_FILE, versioned(7));
    command("sm:restart");
    command("sm:exited");
    EXPECT_EQ(module_calls("load").back(), "load E:\\mre\\common\\vesksm.vsm");
    EXPECT_EQ(recorded(), 7u) << "what runs is recorded, wherever it was loaded from";

    std::optional<uint32_t> at_load;
    module.on_load = [&] { at_load = recorded(); };
    g_launcher.launcher_state = LAUNCHER_CHECK;
    g_store_module.sm_handle = -1;
    paint();
    EXPECT_EQ(module_calls("load").back(), "load E:\\mre\\vesksm.vsm");
    EXPECT_EQ(at_load, 7u);
    EXPECT_EQ(card(MODULE_FILE), versioned(7));
    EXPECT_FALSE(card(COMMON_FILE));
}

// A record lost or damaged after its module was installed (a power cut during its write, a
// card that lost a file): the next load of a checked module writes it again, before the module
// runs, so an older module served afterwards is refused.
TEST_F(Launcher, EveryLoadOfACheckedModuleHealsTheRecordAndAnOlderOneIsRefusedAfterwards) {
    struct Case {
        const char *what;
        std::function<void()> spoil; // what happened to the record
    };
    const Case cases[] = {
        {"deleted", [] {}},
        {"damaged", [&] { put(RECORD_FILE, "SMVR\x05"); }},
        {"cut between the delete and the rename, the new copy empty",
         [&] { put(RECORD_FILE_NEW, ""); }},
        {"lower than the module", [&] { record(3); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(folders.card / RECORD_FILE);
        std::filesystem::remove(folders.card / RECORD_FILE_NEW);
        c.spoil();
        http_download_reset(); // the download the last case started again ends here
        g_launcher.launcher_state = LAUNCHER_CHECK;
        g_store_module.sm_handle = -1;
        put(MODULE_FILE, versioned(5));
        std::optional<uint32_t> at_load;
        module.on_load = [&] { at_load = recorded(); };
        paint();
        ASSERT_EQ(g_launcher.launcher_state, LAUNCHER_STARTED);
        EXPECT_EQ(at_load, 5u);
        EXPECT_FALSE(card(RECORD_FILE_NEW));
        command("sm:started"); // it runs: the next case's start is not one after a crash

        // The module is gone (deleted by hand, a new card): an older one is not taken.
        module.on_load = nullptr;
        g_launcher.launcher_state = LAUNCHER_CHECK;
        g_store_module.sm_handle = -1;
        std::filesystem::remove(folders.card / MODULE_FILE);
        host.clear_log();
        size_t loads = module_calls("load").size();
        start_downloading();
        complete(versioned(4));
        EXPECT_EQ(logged("vsm version"), Lines({"vsm version 4 is older than the recorded 5"}));
        EXPECT_FALSE(card(MODULE_FILE));
        EXPECT_EQ(module_calls("load").size(), loads) << "nothing loaded";
    }
}

TEST_F(Launcher, AReloadAndARestartHealTheRecordBeforeTheModuleRuns) {
    struct Case {
        const char *command;
        const char *file;
        const char *loaded;
    };
    for (const Case &c : {Case{"sm:reload", MODULE_FILE, "load E:\\mre\\vesksm.vsm"},
                          Case{"sm:restart", COMMON_FILE, "load E:\\mre\\common\\vesksm.vsm"}}) {
        SCOPED_TRACE(c.command);
        std::filesystem::remove(folders.card / COMMON_FILE);
        record(5);
        g_launcher.launcher_state = LAUNCHER_CHECK;
        g_store_module.sm_handle = -1;
        put(MODULE_FILE, versioned(5));
        paint();
        ASSERT_EQ(g_launcher.launcher_state, LAUNCHER_STARTED);
        put(RECORD_FILE, "damaged");
        put(c.file, versioned(5));
        std::optional<uint32_t> at_load;
        module.on_load = [&] { at_load = recorded(); };
        command(c.command);
        command("sm:exited");
        EXPECT_EQ(module_calls("load").back(), c.loaded);
        EXPECT_EQ(at_load, 5u);
        module.on_load = nullptr;
    }
}

// ---- A release that dies in its load or start: the crash mark ----

TEST_F(Launcher, AReleaseThatDiedAtItsLastTwoStartsIsRefusedDeletedAndOnlyAnotherRunsLater) {
    put(MODULE_FILE, versioned(5));
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        paint();
        ASSERT_EQ(g_launcher.launcher_state, LAUNCHER_STARTED);
        EXPECT_TRUE(card(MARK_FILE)) << "marked before the load";
        restart_phone(); // it never reported: the phone died in its start
    }
    host.clear_log();
    paint();
    EXPECT_EQ(logged("E:\\mre\\vesksm.vsm refused"),
              Lines({"E:\\mre\\vesksm.vsm refused: crashed at its last two starts"}));
    ASSERT_NE(module_last_refusal(), nullptr);
    EXPECT_EQ(module_last_refusal()->cause, MODULE_REFUSAL_CRASHED);
    EXPECT_EQ(last_frame(), Lines({"system error!"}));
    EXPECT_FALSE(card(MODULE_FILE)) << "deleted as a refused download is";
    EXPECT_EQ(g_launcher.launcher_state, LAUNCHER_CHECK);
    EXPECT_EQ(module_calls("load").size(), 2u);
    EXPECT_TRUE(downloads().empty());

    // The next paint fetches a release: the same one again is refused as a bad download...
    paint();
    ASSERT_EQ(g_launcher.launcher_state, LAUNCHER_DOWNLOADING);
    complete(versioned(5));
    EXPECT_EQ(logged("downloaded vsm is invalid"),
              Lines({"downloaded vsm is invalid, delete file"}));
    EXPECT_EQ(card(TEMP_FILE).value_or(""), ""); // the refused bytes are gone
    EXPECT_EQ(downloads().size(), 2u);
    // ...and another one, the fixed release, is installed and runs.
    complete(versioned(6));
    EXPECT_EQ(g_launcher.launcher_state, LAUNCHER_STARTED);
    EXPECT_EQ(card(MODULE_FILE), versioned(6));
    EXPECT_EQ(module_calls("load").size(), 3u);
    command("sm:started");
    EXPECT_FALSE(card(MARK_FILE)) << "it reported that it runs";
}

TEST_F(Launcher, AStartThatEndsWithoutThePhoneDyingClearsTheMark) {
    struct Case {
        const char *what;
        std::function<void()> end_start;
    };
    const Case cases[] = {
        {"it reports that it runs", [&] { command("sm:started"); }},
        {"the application quits first", [&] { host.sysevt(VM_MSG_QUIT); }},
        {"it asks for a reload and exits",
         [&] {
             command("sm:reload");
             module.load_results = {-2};
             command("sm:exited");
         }},
        {"the platform refuses the load", [&] {}},
        {"it has no start entry", [&] {}},
    };
    put(MODULE_FILE, versioned(5));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each start of the same release would be its third after a death, were the mark left.
        for (int start = 0; start < 2; ++start) {
            restart_phone();
            module.load_results = {std::string(c.what) == "the platform refuses the load" ? -2 : 7};
            module.lacks[VM_SM_ENTRY_START] = std::string(c.what) == "it has no start entry";
            paint();
            c.end_start();
            EXPECT_FALSE(card(MARK_FILE));
            module.lacks[VM_SM_ENTRY_START] = false;
        }
    }
    restart_phone();
    paint();
    EXPECT_EQ(g_launcher.launcher_state, LAUNCHER_STARTED);
    EXPECT_EQ(card(MODULE_FILE), versioned(5));
}

TEST_F(Launcher, ACrashedReleaseIsRefusedAsACommonModuleAndAtARestartAndDeleted) {
    put(MODULE_FILE, versioned(5));
    for (int start = 0; start < 2; ++start) {
        paint();
        restart_phone();
    }
    const std::string left_mark = card(MARK_FILE).value_or("");
    // Found as the common module too: refused for itself, deleted before it is moved in.
    put(COMMON_FILE, versioned(5));
    paint();
    EXPECT_FALSE(card(COMMON_FILE));
    EXPECT_FALSE(card(MODULE_FILE));
    EXPECT_EQ(last_frame(), Lines({"system error!"}));

    // Another release of version 5 runs; the mark an earlier run left names the crashed one,
    // which lies at the common path when the module asks for a restart.
    put(MODULE_FILE, rebuilt(5));
    paint();
    ASSERT_EQ(g_launcher.launcher_state, LAUNCHER_STARTED);
    command("sm:started");
    put(MARK_FILE, left_mark);
    put(COMMON_FILE, versioned(5));
    command("sm:restart");
    module.calls.clear();
    command("sm:exited");
    EXPECT_EQ(last_frame(), Lines({"load error"}));
    EXPECT_TRUE(module_calls("load").empty());
    EXPECT_FALSE(card(COMMON_FILE));
    EXPECT_EQ(g_launcher.launcher_state, LAUNCHER_RESTART_PENDING);
}

// ---- A check that could not be made at a paint ----

// A read that fails: the signature check cannot run, which says nothing about the file.
int32_t read_fails(int32_t, void *, uint32_t, uint32_t *got) {
    *got = 0;
    return -1;
}

TEST_F(Launcher, ACheckThatCouldNotRunIsTriedAgainAndOnlyTheThirdPaintInARowDownloads) {
    record(5);
    put(MODULE_FILE, versioned(5));
    auto read = host.ops().find("vm_file_read");
    auto reads_fail = [&](bool fail) {
        if (fail) {
            HOST_OP(host.ops(), vm_file_read, read_fails);
        } else {
            host.ops().set("vm_file_read", reinterpret_cast<decltype(&::vm_file_read)>(read));
        }
        vm_platform_forget_ops();
    };
    reads_fail(true);
    for (int painted = 1; painted <= 2; ++painted) {
        paint();
        EXPECT_EQ(last_frame(), Lines({"load error and retry"})) << painted;
        EXPECT_EQ(g_launcher.launcher_state, LAUNCHER_CHECK) << painted;
        EXPECT_TRUE(downloads().empty()) << painted;
    }
    // A check that runs in between starts the count again.
    reads_fail(false);
    paint();
    ASSERT_EQ(g_launcher.launcher_state, LAUNCHER_STARTED);
    command("sm:started");
    g_launcher.launcher_state = LAUNCHER_CHECK;
    unload_sm();
    reads_fail(true);
    paint();
    paint();
    EXPECT_TRUE(downloads().empty());
    paint(); // the third in a row
    EXPECT_EQ(logged("vsm could not be checked at"),
              Lines({"vsm could not be checked at 3 paints in a row, downloaded"}));
    EXPECT_EQ(downloads(), Lines({"http_download : E:\\mre\\vesksm.tmp, 1"}));
    EXPECT_EQ(g_launcher.launcher_state, LAUNCHER_DOWNLOADING);

    // What the server has is older than the module on the card: it replaces nothing.
    reads_fail(false);
    complete(versioned(4));
    EXPECT_EQ(logged("vsm version"), Lines({"vsm version 4 is older than the recorded 5"}));
    EXPECT_EQ(card(MODULE_FILE), versioned(5));
    EXPECT_EQ(recorded(), 5u);
    EXPECT_EQ(module_calls("load").size(), 1u);
}

TEST_F(Launcher, CommandsWithoutAModuleAskNothing) {
    host.advance(2000);
    EXPECT_TRUE(module.calls.empty());
    EXPECT_TRUE(logged("on_process_command").empty());
}

} // namespace launcher_state_test
