// What the module host does about a store module's mistakes: a payload it cannot map is
// refused before the dynamic loader sees it; what a module left registered at its unload is
// dropped (its callbacks and timers are never called again, the launcher's own are given the
// events again) and named; a module asked to exit that does not report it, one that lacks
// entries, and one that looks up what the platform does not have are named too. Each load
// failure says why in the trace and in the launcher's log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../../fixtures/modules/damaged_payloads.h"
#include "host/modules/module_host_fixture.h"

namespace module_faults_test {

namespace hm = host::modules;

using test::built_file;
using test::kModule;
using test::module_file_of;

class ModuleFaults : public test::ModuleHostTest {
  protected:
    ModuleFaults() {
        hm::module_host().set_warning_sink([this](const std::string &w) { warnings.push_back(w); });
    }
    // The fault module doing what mode says (tests/fixtures/modules/fault_module.c), loaded and
    // started: its handle.
    int32_t start_fault_module(const std::string &mode) {
        test::DriveFolders::write(folders.root / "script", mode + "\n");
        host.rt().profile.module_script = (folders.root / "script").string();
        install(module_file_of(built_file("fault-module.so")));
        int32_t handle = load(kModule);
        EXPECT_GT(handle, 0);
        call(handle, 1);
        return handle;
    }
    size_t launcher_exits() { return host.events("exit_app").size(); }

    std::vector<std::string> warnings;
};

TEST_F(ModuleFaults, APayloadTheLoaderCannotMapIsRefusedWithItsReason) {
    const std::string good = built_file("fault-module.so");
    for (const fixtures::DamagedPayload &damaged : fixtures::damaged_payloads(good)) {
        SCOPED_TRACE(damaged.what);
        install(module_file_of(damaged.bytes));
        EXPECT_EQ(load(kModule), hm::kErrBadPayload);
        EXPECT_EQ(last("sm_load")["error"].get<std::string>().rfind(
                      std::string("the payload ") + damaged.says, 0),
                  0u);
    }
    // A header whose payload runs into the signature block after it: the signed file is
    // whole, but the payload would take in bytes the signature does not cover.
    std::string file = module_file_of(good) + "untrusted comment: signature block\n";
    uint32_t claimed = static_cast<uint32_t>(good.size() + 20);
    std::memcpy(file.data() + 12, &claimed, sizeof claimed);
    install(file);
    EXPECT_EQ(load(kModule), hm::kErrBadPayload);
    EXPECT_EQ(last("sm_load")["error"].get<std::string>().rfind(
                  "the payload runs 20 bytes past the shared object's own end", 0),
              0u)
        << last("sm_load");
    EXPECT_EQ(hm::module_host().loaded_count(), 0u);
}

TEST_F(ModuleFaults, EveryLoadFailureSaysWhyInTheTraceAndTheLog) {
    struct Case {
        const char *what;
        std::string file;
        int32_t result;
        const char *why; // the start of the reason
    };
    const Case cases[] = {
        {"undefined symbol", module_file_of(built_file("fault-module-undefined.so")),
         hm::kErrBadPayload, "undefined symbol: not_there"},
        {"no entries at all", module_file_of(built_file("no-entries.so")), hm::kErrBadPayload,
         "the payload exports none of the store module's entries (sm_entry_start, "
         "sm_entry_exit, sm_entry_command, sm_entry_poll)"},
        {"not a shared object", module_file_of("just text"), hm::kErrBadPayload,
         "the payload is not an ELF file, so not a shared object"},
        {"a bad header", "HSMD?", hm::kErrBadHeader, "not a host module file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        host.clear_log();
        install(c.file);
        EXPECT_EQ(load(kModule), c.result);
        const std::string error = last("sm_load")["error"];
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
        // The host's line in the launcher's log, at the trace level, in the launcher's form.
        ASSERT_FALSE(host.raw_log().empty());
        const std::string line = host.raw_log().back();
        EXPECT_NE(line.find("\t5\tmodule_loa:"), std::string::npos) << line;
        EXPECT_TRUE(line.ends_with("\tvm_sm_load " + std::string(kModule) + " : " +
                                   std::to_string(c.result) + " " + error + "\r\n"))
            << line;
    }
}

// The fault module registers a callback or a timer at its first load and never undoes it:
// at the unload it is dropped and named, and nothing calls into the unloaded code (which would
// fault) while the launcher's own key callback has the keys again.
class LeftRegistered : public ModuleFaults {
  protected:
    void check(const std::string &mode, const std::string &what) {
        const size_t timers = host.rt().scheduler.live_timers();
        int32_t handle = start_fault_module(mode);
        std::string left = what;
        if (what == "timer") {
            left += " " + to_string(last("timer_create")["id"]);
        }
        // While the module runs it has the keys and the pen, and its timer runs.
        host.key(VM_KEY_EVENT_DOWN, VM_KEY_OK);
        host.rt().app.deliver_pen(1, 10, 10);
        host.advance(100);
        EXPECT_EQ(host.events("fault_key").size(), what == "key callback" ? 1u : 0u);
        EXPECT_EQ(host.events("fault_pen").size(), what == "pen callback" ? 1u : 0u);

        ASSERT_EQ(vm_sm_unload(handle), 0);
        EXPECT_EQ(last("sm_left")["left"], nlohmann::json({left}));
        EXPECT_EQ(last("sm_left")["handle"], handle);
        EXPECT_EQ(warnings, std::vector<std::string>{
                                "store module " + std::string(kModule) + " (handle " +
                                std::to_string(handle) + ") was unloaded with its " + left +
                                " still registered: dropped, so nothing calls into it, and the "
                                "launcher's own callbacks restored"});
        EXPECT_EQ(host.rt().scheduler.live_timers(), timers);
        host.advance(100);
        host.rt().app.deliver_pen(1, 10, 10);
        host.key(VM_KEY_EVENT_DOWN, VM_KEY_RIGHT_SOFTKEY);
        EXPECT_EQ(launcher_exits(), 1u) << "the launcher's key callback is back";
    }
};

TEST_F(LeftRegistered, AKeyCallback) {
    check("leave-key", "key callback");
}

TEST_F(LeftRegistered, APenCallback) {
    check("leave-pen", "pen callback");
}

TEST_F(LeftRegistered, ATimer) {
    check("leave-timer", "timer");
}

// The template module undoes all it registers before it reports its exit: nothing is left.
TEST_F(ModuleFaults, AModuleThatGivesItsRegistrationsBackLeavesNothing) {
    install(module_file_of(built_file("template-module.so")));
    const size_t timers = host.rt().scheduler.live_timers();
    int32_t handle = load(kModule);
    call(handle, 1);
    EXPECT_EQ(command(handle), "sm:started");
    EXPECT_EQ(host.rt().scheduler.live_timers(), timers + 1);
    host.key(VM_KEY_EVENT_DOWN, VM_KEY_RIGHT_SOFTKEY);
    EXPECT_EQ(launcher_exits(), 0u) << "the module has the keys";
    host.key(VM_KEY_EVENT_DOWN, VM_KEY_OK);
    EXPECT_EQ(command(handle), "exit");
    call(handle, 2);
    EXPECT_EQ(command(handle), "sm:exited");
    EXPECT_EQ(host.rt().scheduler.live_timers(), timers);
    host.key(VM_KEY_EVENT_DOWN, VM_KEY_RIGHT_SOFTKEY);
    EXPECT_EQ(launcher_exits(), 1u) << "the keys are the launcher's again before the unload";
    ASSERT_EQ(vm_sm_unload(handle), 0);
    EXPECT_TRUE(host.events("sm_left").empty());
    EXPECT_TRUE(warnings.empty()) << warnings[0];
}

TEST_F(ModuleFaults, AModuleAskedToExitThatDoesNotReportItIsNamedOnceAfterTheBound) {
    host.rt().profile.module_exit_report_ms = 3000;
    int32_t handle = start_fault_module("never-exit");
    call(handle, 2);
    host.advance(2999);
    EXPECT_TRUE(warnings.empty());
    host.advance(1);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "store module " + std::string(kModule) + " (handle " +
                               std::to_string(handle) +
                               ") was asked to exit 3000 ms ago and has not reported "
                               "\"sm:exited\"; the launcher waits for that report "
                               "(module.exit_report_ms)");
    EXPECT_EQ(last("sm_exit_overdue")["bound_ms"], 3000);
    host.advance(10000);
    EXPECT_EQ(warnings.size(), 1u);
    vm_sm_unload(handle);

    // The sample reports its exit at the next request: no word.
    install(test::sample_bytes());
    handle = load(kModule);
    call(handle, 1);
    call(handle, 2);
    EXPECT_EQ(command(handle), "sm:started");
    EXPECT_EQ(command(handle), "sm:exited");
    host.advance(5000);
    EXPECT_EQ(warnings.size(), 1u);
    vm_sm_unload(handle);
}

TEST_F(ModuleFaults, AModuleThatLacksAnEntryLoadsAndIsNamed) {
    install(module_file_of(built_file("fault-module-no-start.so")));
    int32_t handle = load(kModule);
    ASSERT_GT(handle, 0);
    EXPECT_EQ(vm_sm_get_func_entry(handle, 1), nullptr);
    EXPECT_EQ(last("sm_entries_missing")["missing"], nlohmann::json({1}));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "store module " + std::string(kModule) + " (handle " +
                               std::to_string(handle) +
                               ") lacks sm_entry_start (entry 1: the launcher cannot start it)");
    vm_sm_unload(handle);
}

TEST_F(ModuleFaults, AnOperationTheHostLacksAnswersItsFailureValueAndIsTracedOnce) {
    install(module_file_of(built_file("fault-module.so")));
    read_as_launcher(kModule);
    host.ops().remove("vm_file_open");
    test::DriveFolders::write(folders.root / "script", "look-up-missing\n");
    host.rt().profile.module_script = (folders.root / "script").string();
    int32_t handle = vm_sm_load(kModule);
    ASSERT_GT(handle, 0);
    call(handle, 1);
    call(handle, 1); // looked up again: traced once
    EXPECT_EQ(last("fault_lookup")["unknown_is_null"], true);
    EXPECT_EQ(last("fault_lookup")["file_open"], -1);
    auto missing = host.events("sm_op_missing");
    ASSERT_EQ(missing.size(), 2u);
    EXPECT_EQ(missing[0]["name"], "vm_file_open");
    EXPECT_EQ(missing[0]["answers"], "its failure value");
    EXPECT_EQ(missing[1]["name"], "vm_no_such_operation");
    EXPECT_EQ(missing[1]["answers"], "null");
    vm_sm_unload(handle);
}

} // namespace module_faults_test
