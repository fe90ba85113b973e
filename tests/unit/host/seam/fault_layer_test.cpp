// The fault layer: it counts every call through the launcher's glue and fails exactly the
// planned one, the way the phone fails that operation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/vm_platform.h"
#include "seam/fault_layer.h"
#include "support/drive_folders.h"
#include "support/test_host.h"
#include "support/ucs2.h"

namespace fault_layer_test {

using host::FaultPlan;
using host::OpId;
using test::DriveFolders;

// Drives platform calls through the fault layer and checks what is counted, what fails and what
// still reaches the host. plan() parses a text such as "vm_file_open:2" and arms the layer with
// it; the wrapped operation then counts its calls and fails when the count reaches the planned
// one. The layer is reached through host::fault_layer() and is not part of the fixture, so the
// constructor and the destructor both clear its plan and counts to keep one test from affecting
// the next. It is installed before the host starts.
class FaultLayerTest : public ::testing::Test {
  protected:
    FaultLayerTest() : host(folders.profile()) {
        layer().reset_counts();
        layer().arm(std::nullopt);
        layer().install(host.ops());
        host.start();
    }
    ~FaultLayerTest() override {
        layer().arm(std::nullopt);
        // An observer may hold references to a test's local variables, which are gone by now. It
        // is removed here, before the members are destroyed, so that a call made while the host
        // shuts down cannot reach it.
        layer().set_observer(nullptr);
        layer().reset_counts();
    }
    static host::FaultLayer &layer() { return host::fault_layer(); }
    // ASSERT_TRUE leaves only this helper: a text that cannot be parsed marks the test as failed,
    // but the test goes on with the plan armed before.
    void plan(const std::string &text) {
        std::string error;
        auto plan = host::parse_fault_plan(text, &error);
        ASSERT_TRUE(plan) << error;
        layer().arm(plan);
    }
    int32_t open_for_writing(const char *name) {
        // The wide path is kept in a variable because the call gets only a pointer into it.
        auto path = test::wide(std::string("E:\\") + name);
        return vm_file_open(path.data(), VM_MODE_CREATE_ALWAYS_WRITE, 1);
    }

    // Declared before the host, because members are built in this order and the host's constructor
    // needs the profile of these folders.
    DriveFolders folders;
    test::TestHost host;
};

TEST_F(FaultLayerTest, FailsOnlyThePlannedCallAndCountsEveryOne) {
    std::vector<std::string> seen;
    // The observer is told of every operation, so it has to pick out the opens.
    layer().set_observer([&](OpId op, uint64_t call, bool failed) {
        if (op == OpId::vm_file_open) {
            seen.push_back(std::to_string(call) + (failed ? " failed" : ""));
        }
    });
    plan("vm_file_open:2");
    std::vector<int32_t> handles;
    for (int i = 0; i < 3; ++i) {
        handles.push_back(open_for_writing("f.txt"));
    }
    EXPECT_GT(handles[0], 0);
    EXPECT_EQ(handles[1], -1);
    EXPECT_GT(handles[2], 0);
    // The failed open gave no handle to close, which is why three opens are followed by only two
    // closes.
    for (int32_t h : handles) {
        if (h > 0) {
            vm_file_close(h);
        }
    }
    // The failed call has its place in the count too; otherwise the third open would be number 2.
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "2 failed", "3"}));
    EXPECT_EQ(layer().calls(OpId::vm_file_open), 3u);
    EXPECT_EQ(layer().calls(OpId::vm_file_close), 2u);
    EXPECT_TRUE(layer().fired());
}

TEST_F(FaultLayerTest, InstallingTwiceWrapsOnceAndUninstallingPutsTheHostBack) {
    // The constructor has installed the layer already. Wrapping the wrapper would count the single
    // call below twice.
    layer().install(host.ops());
    vm_get_tick_count();
    EXPECT_EQ(layer().calls(OpId::vm_get_tick_count), 1u);
    layer().uninstall(host.ops());
    vm_platform_forget_ops();
    vm_get_tick_count();
    // Still 1: the second call went to the host without passing the layer.
    EXPECT_EQ(layer().calls(OpId::vm_get_tick_count), 1u);
}

TEST_F(FaultLayerTest, AShortFileWriteWritesTheFirstHalf) {
    // With no kind given, a write fails as "short": half of the 10 bytes are written, and the call
    // returns 5.
    plan("vm_file_write:1");
    int32_t h = open_for_writing("f.txt");
    uint32_t written = 99;
    EXPECT_EQ(vm_file_write(h, "0123456789", 10, &written), 5);
    EXPECT_EQ(written, 5u);
    // A single byte has no half: nothing is written and the write fails.
    plan("vm_file_write:2:short");
    EXPECT_EQ(vm_file_write(h, "x", 1, &written), -1);
    EXPECT_EQ(written, 0u);
    plan("vm_file_write:3:fail");
    EXPECT_EQ(vm_file_write(h, "abc", 3, &written), -1);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(vm_file_write(h, "abc", 3, &written), 3);
    vm_file_close(h);
    // The two failed writes left no bytes and did not move the position: "abc" from the fourth
    // call follows directly on the five bytes of the first.
    EXPECT_EQ(DriveFolders::read(folders.card / "f.txt"), "01234abc");
}

TEST_F(FaultLayerTest, EachOperationFailsAsThePhoneFailsIt) {
    DriveFolders::write(folders.card / "r.txt", "read me");
    auto path = test::wide("E:\\r.txt");
    int32_t h = vm_file_open(path.data(), VM_MODE_READ, 1);
    char buffer[16];
    uint32_t got = 99;

    plan("vm_file_read:1:fail");
    EXPECT_EQ(vm_file_read(h, buffer, sizeof buffer, &got), -1);
    EXPECT_EQ(got, 0u);
    got = 99;
    // An empty read is no error: it returns 0, where "fail" returns -1. Both set the number of
    // bytes read to 0, replacing the 99.
    plan("vm_file_read:2:empty");
    EXPECT_EQ(vm_file_read(h, buffer, sizeof buffer, &got), 0);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(vm_file_read(h, buffer, sizeof buffer, &got), 7); // nothing was taken
    vm_file_close(h);

    auto cb = [](int32_t, int32_t) {};
    plan("vm_tcp_connect:1:no-resources");
    EXPECT_EQ(vm_tcp_connect("store.example", 80, VM_TCP_APN_NET, cb), VM_TCP_ERR_NO_ENOUGH_RES);
    plan("vm_tcp_connect:2:create-failed");
    EXPECT_EQ(vm_tcp_connect("store.example", 80, VM_TCP_APN_NET, cb), VM_TCP_ERR_CREATE_FAILED);
    // The planned failure is answered before the host acts, so no connection is left open.
    EXPECT_EQ(host.rt().tcp.open_count(), 0u);

    plan("vm_sm_load:1:no-memory");
    EXPECT_EQ(vm_sm_load("E:\\mre\\vesksm.vsm"), VM_SM_LOAD_ERR_NO_MEMORY);
    plan("vm_sm_load:2:error");
    EXPECT_EQ(vm_sm_load("E:\\mre\\vesksm.vsm"), -3);

    plan("vm_create_timer_ex:1");
    // A failed timer is 0, not -1, and nothing is left in the scheduler.
    EXPECT_EQ(vm_create_timer_ex(100, [](int32_t) {}), 0);
    EXPECT_EQ(host.rt().scheduler.live_timers(), 0u);

    plan("vm_malloc:1");
    EXPECT_EQ(vm_malloc(16), nullptr);
    // The host's heap never saw the request, so its own count does not include the failed call.
    EXPECT_EQ(host.rt().heap.allocations(), 0u);

    plan("vm_has_sim_card:1");
    EXPECT_EQ(vm_has_sim_card(), 0);
    // A plan fails one call only; the next gets the host's real answer.
    EXPECT_EQ(vm_has_sim_card(), 1);

    plan("vm_get_imsi:1");
    EXPECT_EQ(vm_get_imsi(), nullptr);
    plan("vm_get_disk_free_space:1");
    auto drive = test::wide("E");
    EXPECT_EQ(vm_get_disk_free_space(drive.data()), 0u);
}

TEST(FaultPlanText, ReadsAPlanAndRefusesWhatIsNone) {
    struct Case {
        const char *text;
        const char *read; // fault_plan_text of the result, or the error
    };
    // A kind left out is filled in by the operation's default: "short" for vm_file_write, "fail"
    // for vm_malloc. The rest are refusals: no call number, an unknown name, an operation that
    // cannot fail, a number that is zero or has text after it, and a kind the operation does not
    // have.
    const Case cases[] = {
        {"vm_file_write:17", "vm_file_write:17:short"},
        {"vm_file_write:17:fail", "vm_file_write:17:fail"},
        {"vm_tcp_connect:1:create-failed", "vm_tcp_connect:1:create-failed"},
        {"vm_malloc:3", "vm_malloc:3:fail"},
        {"vm_file_write", "a failing call is written OPERATION:CALL or OPERATION:CALL:KIND "
                          "(vm_file_write:17)"},
        {"vm_file_writ:1", "'vm_file_writ' is no platform operation"},
        {"vm_get_tick_count:1", "the phone never fails vm_get_tick_count"},
        {"vm_file_close:1", "the phone never fails vm_file_close"},
        {"vm_file_write:0", "the call to fail is a number from 1 (OPERATION:CALL or "
                            "OPERATION:CALL:KIND (vm_file_write:17))"},
        {"vm_file_write:1x", "the call to fail is a number from 1 (OPERATION:CALL or "
                             "OPERATION:CALL:KIND (vm_file_write:17))"},
        {"vm_file_write:2:slow", "vm_file_write fails as short, fail, not 'slow'"},
    };
    for (const Case &c : cases) {
        std::string error;
        auto plan = host::parse_fault_plan(c.text, &error);
        // A plan is turned back into text and a refusal gives its error, so one column serves
        // both. A wrongly accepted text therefore fails the comparison as well.
        EXPECT_EQ(plan ? host::fault_plan_text(*plan) : error, c.read) << c.text;
    }
}

} // namespace fault_layer_test
