// The store-module host on a scripted platform: which path is loaded, the handle rules
// (negative: not loaded; 0: loaded but never unloaded), the exact log lines, and what each
// entry is called with.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "config/launcher_config.h"
#include "module/store_module.h"
#include "platform/vm_platform.h"
#include "support/drive_folders.h"
#include "support/test_host.h"

namespace store_module_test {

using Lines = std::vector<std::string>;

// What the scripted platform and the test entries saw, in order.
Lines g_calls;
// Results for vm_sm_load, taken from the front one per call; once it is empty, a load gives 7.
std::deque<int32_t> g_load_results;
// Indexed by entry number like g_entries, so slot 0 is never looked at.
bool g_has_entry[5];
std::string g_command; // what the command entry writes

// The argument goes into the record, so a test can tell start(1) from a start with another value.
int32_t test_start(int32_t arg) {
    g_calls.push_back("start(" + std::to_string(arg) + ")");
    return 0;
}
int32_t test_exit() {
    g_calls.push_back("exit");
    return 0;
}
int32_t test_poll() {
    g_calls.push_back("poll");
    return 0;
}
// Writes into the buffer it is given: the caller reads the command from its own buffer.
int32_t test_command(char *buffer) {
    g_calls.push_back("command");
    // The copy takes the terminating zero along and checks no size, so g_command plus that zero
    // must fit the SM_COMMAND_BUFFER_SIZE buffers the tests pass.
    std::memcpy(buffer, g_command.c_str(), g_command.size() + 1);
    return 0;
}

// The position is the index the host asks for: 1 start, 2 exit, 3 command, 4 poll. Reordering it
// breaks the "entry 7/1" style expectations below.
void *const g_entries[5] = {
    nullptr, reinterpret_cast<void *>(&test_start), reinterpret_cast<void *>(&test_exit),
    reinterpret_cast<void *>(&test_command), reinterpret_cast<void *>(&test_poll)};

// The number "func=%d" shows for an entry.
int32_t shown(int32_t index) {
    // On a 64-bit build the cast drops the upper half of the address, so the expected text is
    // built from the same 32-bit number that "%d" prints.
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(g_entries[index]));
}

// Each test runs against the scripted load, lookup and unload set up here. They are lambdas
// without captures, so they share their script and their record through the globals above.
class StoreModule : public ::testing::Test {
  protected:
    StoreModule() : host(folders.profile()) {
        // The globals outlive a test, so everything a test can change is put back before the next
        // one.
        g_calls.clear();
        g_load_results.clear();
        g_command.clear();
        for (bool &has : g_has_entry) {
            has = true;
        }
        // A handle left by the test before would make the first load_sm report a loaded module and
        // never reach the platform.
        g_store_module.sm_handle = -1;
        HOST_OP(host.ops(), vm_sm_load, [](const char *path) -> int32_t {
            g_calls.push_back(std::string("load ") + path);
            int32_t result = g_load_results.empty() ? 7 : g_load_results.front();
            if (!g_load_results.empty()) {
                g_load_results.pop_front();
            }
            return result;
        });
        HOST_OP(host.ops(), vm_sm_get_func_entry, [](int32_t handle, int32_t index) -> void * {
            g_calls.push_back("entry " + std::to_string(handle) + "/" + std::to_string(index));
            // The range is tested before g_has_entry is read, so an index outside 1 to 4 gives
            // null without reading past the array.
            return index >= 1 && index <= 4 && g_has_entry[index] ? g_entries[index] : nullptr;
        });
        HOST_OP(host.ops(), vm_sm_unload, [](int32_t handle) -> int32_t {
            g_calls.push_back("unload " + std::to_string(handle));
            return 0;
        });
        // The scripted operations are installed by now; operations looked up earlier have to be
        // forgotten for these to be used.
        vm_platform_forget_ops();
        host.start();
        load_config();
        // Start-up and config loading may log, and a test should see its own lines only.
        host.clear_log();
    }

    // Log messages and platform calls of one step.
    Lines logged(const std::function<void()> &step) {
        host.clear_log();
        // Cleared before the step and not after it, so the caller can still check g_calls for this
        // step once the messages are returned.
        g_calls.clear();
        step();
        return host.messages();
    }

    // Declared before host, because members are built in this order and host is built from
    // folders.profile().
    test::DriveFolders folders;
    test::TestHost host;
};

TEST_F(StoreModule, LoadsTheModulePathOrTheCommonPathByWhich) {
    EXPECT_EQ(logged([] { EXPECT_EQ(load_sm(1), 7); }),
              Lines({"load_sm : AS is successfully loaded "}));
    EXPECT_EQ(g_calls, Lines({"load E:\\mre\\vesksm.vsm"}));
    EXPECT_EQ(g_store_module.sm_handle, 7);

    // Without the unload the next load would stop at the held handle 7 and never show which path 0
    // names.
    unload_sm();
    logged([] { load_sm(0); });
    EXPECT_EQ(g_calls, Lines({"load E:\\mre\\common\\vesksm.vsm"}));
}

TEST_F(StoreModule, ASecondLoadLoadsNothingWhicheverPathItNames) {
    load_sm(1);
    for (int32_t which : {1, 0}) {
        EXPECT_EQ(logged([which] { EXPECT_EQ(load_sm(which), 7); }),
                  Lines({"load_sm : AS has already been loaded"}));
        EXPECT_TRUE(g_calls.empty());
    }
}

TEST_F(StoreModule, AFailedLoadKeepsItsCodeAndTouchesNoEntry) {
    // The first load takes -5 and the second, at the end of the test, takes 3.
    g_load_results = {-5, 3};
    EXPECT_EQ(logged([] { EXPECT_EQ(load_sm(1), -5); }), Lines({"load_sm : fails to load AS -5"}));
    EXPECT_EQ(g_store_module.sm_handle, -5);

    char buffer[SM_COMMAND_BUFFER_SIZE] = {};
    Lines lines = logged([&] {
        start_sm();
        exit_shared_module();
        poll_sm();
        get_sm_command(buffer);
        unload_sm();
    });
    // Only start and exit say that the module is missing; poll, command and unload return without
    // a line.
    EXPECT_EQ(lines, Lines({"start_sm : sm has not been loaded",
                            "exit_shared_module : AS has not been loaded"}));
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(buffer[0], 0);
    // The unload leaves a negative handle as it is, so the failure code can still be read
    // afterwards.
    EXPECT_EQ(g_store_module.sm_handle, -5);

    // The next load asks the platform again.
    EXPECT_EQ(logged([] { EXPECT_EQ(load_sm(1), 3); }),
              Lines({"load_sm : AS is successfully loaded "}));
    EXPECT_EQ(g_calls, Lines({"load E:\\mre\\vesksm.vsm"}));
}

TEST_F(StoreModule, HandleZeroIsLoadedForEverythingButTheUnload) {
    g_load_results = {0};
    EXPECT_EQ(logged([] { EXPECT_EQ(load_sm(1), 0); }),
              Lines({"load_sm : AS is successfully loaded "}));

    char buffer[SM_COMMAND_BUFFER_SIZE] = {};
    g_command = "sm:started";
    logged([&] {
        start_sm();
        poll_sm();
        get_sm_command(buffer);
        exit_shared_module();
    });
    EXPECT_EQ(g_calls, Lines({"entry 0/1", "start(1)", "entry 0/4", "poll", "entry 0/3", "command",
                              "entry 0/2", "exit"}));
    EXPECT_STREQ(buffer, "sm:started");

    // The unload wants a handle above 0. With 0 it neither calls the platform nor resets the
    // handle, which is why the load after it still finds a loaded module.
    EXPECT_TRUE(logged([] { unload_sm(); }).empty());
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(g_store_module.sm_handle, 0);
    EXPECT_EQ(logged([] { load_sm(0); }), Lines({"load_sm : AS has already been loaded"}));
}

TEST_F(StoreModule, StartAndExitLogTheirEntriesAndCallThem) {
    load_sm(1);
    EXPECT_EQ(logged([] { start_sm(); }), Lines({"start_sm : func=" + std::to_string(shown(1))}));
    EXPECT_EQ(g_calls, Lines({"entry 7/1", "start(1)"}));

    EXPECT_EQ(logged([] { exit_shared_module(); }),
              Lines({"exit_shared_module : sm_handle = 7",
                     "exit_shared_module : func=" + std::to_string(shown(2))}));
    EXPECT_EQ(g_calls, Lines({"entry 7/2", "exit"}));
    EXPECT_EQ(g_store_module.sm_handle, 7); // exiting is not unloading
}

TEST_F(StoreModule, EveryLoadIsStartedWithOne) {
    // Two different handles, so the recorded "unload 4" shows that the first module was released
    // before the second start.
    g_load_results = {4, 5};
    load_sm(1);
    start_sm();
    unload_sm();
    load_sm(0);
    start_sm();
    Lines starts;
    for (const std::string &call : g_calls) {
        // rfind from position 0 matches only a prefix, so the "load" and "entry" calls drop out
        // and the order of starts and unloads remains.
        if (call.rfind("start", 0) == 0 || call.rfind("unload", 0) == 0) {
            starts.push_back(call);
        }
    }
    EXPECT_EQ(starts, Lines({"start(1)", "unload 4", "start(1)"}));
}

TEST_F(StoreModule, AModuleWithoutEntriesIsCalledNowhere) {
    load_sm(1);
    // The entries go away after the load: the handle stays 7, but each lookup gives null.
    for (bool &has : g_has_entry) {
        has = false;
    }
    char buffer[SM_COMMAND_BUFFER_SIZE] = {};
    Lines lines = logged([&] {
        start_sm();
        exit_shared_module();
        poll_sm();
        get_sm_command(buffer);
    });
    // A null entry is logged as func=0 and then not called, so g_calls holds lookups alone.
    EXPECT_EQ(lines, Lines({"start_sm : func=0", "exit_shared_module : sm_handle = 7",
                            "exit_shared_module : func=0"}));
    EXPECT_EQ(g_calls, Lines({"entry 7/1", "entry 7/2", "entry 7/4", "entry 7/3"}));
    EXPECT_EQ(buffer[0], 0);
}

TEST_F(StoreModule, PollAndCommandAreSilent) {
    load_sm(1);
    char buffer[SM_COMMAND_BUFFER_SIZE] = {};
    g_command = "run:E:\\app.vxp";
    EXPECT_TRUE(logged([&] {
                    poll_sm();
                    get_sm_command(buffer);
                }).empty());
    EXPECT_EQ(g_calls, Lines({"entry 7/4", "poll", "entry 7/3", "command"}));
    EXPECT_STREQ(buffer, "run:E:\\app.vxp");
}

TEST_F(StoreModule, UnloadReleasesAPositiveHandleOnce) {
    load_sm(1);
    EXPECT_TRUE(logged([] { unload_sm(); }).empty());
    EXPECT_EQ(g_calls, Lines({"unload 7"}));
    EXPECT_EQ(g_store_module.sm_handle, -1);
    // The first unload set the handle to -1, so the second has nothing to release and asks the
    // platform nothing.
    logged([] { unload_sm(); });
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(StoreModule, APlatformWithoutTheLoadOperationFailsTheLoad) {
    host.ops().remove("vm_sm_load");
    // A load operation that was already looked up could still be called after the removal, so the
    // lookups are forgotten too.
    vm_platform_forget_ops();
    EXPECT_EQ(logged([] { EXPECT_EQ(load_sm(1), -1); }), Lines({"load_sm : fails to load AS -1"}));
    EXPECT_EQ(g_store_module.sm_handle, -1);
}

} // namespace store_module_test
