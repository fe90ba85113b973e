/*
 * Checks how calls to the platform's operations find their functions by name. A call looks its
 * operation up through the function given to vm_app_start; a found address is kept for later
 * calls, while a miss gives the caller a failure value and is looked up again next time. Tests
 * that count lookups pass in a wrapper around the host's lookup and must clear the shared counts
 * before they start.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/vm_platform.h"
#include "support/test_host.h"

namespace lookup_glue_test {

std::map<std::string, int> g_lookups;

// Counts by name, then passes the request on, so the host's table still decides what is found.
void *counting_lookup(const char *name) {
    ++g_lookups[name];
    return host::lookup_op(name);
}

TEST(LookupGlue, MissingOperationsYieldTheirFailureValue) {
    test::TestHost host;
    for (const char *name : {"vm_file_open", "vm_get_imsi", "vm_get_disk_free_space",
                             "vm_get_tick_count", "vm_malloc", "vm_exit_app"}) {
        // Removed before the start, so no address of these can have been kept.
        host.ops().remove(name);
    }
    host.start();
    const vm_wchar path[] = {'E', ':', '\\', 'x', 0};
    EXPECT_EQ(vm_file_open(path, VM_MODE_READ, 1), -1);
    EXPECT_EQ(vm_get_imsi(), nullptr);
    EXPECT_EQ(vm_malloc(16), nullptr);
    EXPECT_EQ(vm_get_disk_free_space(path), 0u);
    // The failure value follows the kind of result: -1, null, 0, or for the tick count all bits
    // set.
    EXPECT_EQ(vm_get_tick_count(), 0xFFFFFFFFu);
    vm_exit_app(); // a missing operation without result is simply not called
    host.settle();
    EXPECT_FALSE(host.rt().app.ended());
    EXPECT_TRUE(host.events("exit").empty());
}

TEST(LookupGlue, MissingOperationIsLookedUpAgainAtEveryCallUntilFound) {
    test::TestHost host;
    host.ops().remove("vm_graphic_get_screen_width");
    g_lookups.clear();
    vm_app_start(counting_lookup);
    EXPECT_EQ(vm_graphic_get_screen_width(), -1);
    EXPECT_EQ(vm_graphic_get_screen_width(), -1);
    EXPECT_EQ(g_lookups["vm_graphic_get_screen_width"], 2);

    // The kept addresses need not be dropped here: a miss is not remembered, so the third call
    // finds the new entry.
    HOST_OP(host.ops(), vm_graphic_get_screen_width, []() -> int32_t { return 176; });
    EXPECT_EQ(vm_graphic_get_screen_width(), 176);
    EXPECT_EQ(g_lookups["vm_graphic_get_screen_width"], 3);
}

TEST(LookupGlue, FoundOperationIsKept) {
    test::TestHost host;
    g_lookups.clear();
    vm_app_start(counting_lookup);
    EXPECT_EQ(vm_graphic_get_screen_height(), 320);
    // Replacing the table's entry afterwards does not reach the kept address.
    HOST_OP(host.ops(), vm_graphic_get_screen_height, []() -> int32_t { return 1; });
    EXPECT_EQ(vm_graphic_get_screen_height(), 320);
    EXPECT_EQ(g_lookups["vm_graphic_get_screen_height"], 1);
    // Registration looked each of the three callbacks up exactly once.
    EXPECT_EQ(g_lookups["vm_reg_sysevt_callback"], 1);
    EXPECT_EQ(g_lookups["vm_reg_keyboard_callback"], 1);
    EXPECT_EQ(g_lookups["vm_reg_pen_callback"], 1);
}

TEST(LookupGlue, OptionalFunctionsAreLookedUpByName) {
    test::TestHost host;
    host.start();
    EXPECT_EQ(vm_platform_lookup("vm_no_such_function"), nullptr);
    EXPECT_EQ(vm_platform_lookup(nullptr), nullptr);
    EXPECT_NE(vm_platform_lookup("vm_exit_app"), nullptr);
}

} // namespace lookup_glue_test
