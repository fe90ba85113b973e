/*
 * Drives the application's shell through a simulated host and checks what it logs, what it asks of
 * the platform and the layer handle it keeps. Entry only registers three callbacks; the work
 * happens as system events, keys and pen input are delivered. The create event starts the timer
 * and reads the configuration, a paint makes the layer when there is none, and hide, inactive or
 * quit deletes it. A handle of -1 in g_layer stands for no layer, which keeps creation and
 * deletion from happening twice.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/vm_platform.h"
#include "shell/app_shell.h"
#include "shell/layer.h"
#include "support/test_host.h"

namespace app_shell_test {

using Lines = std::vector<std::string>;

class AppShell : public ::testing::Test {
  protected:
    void SetUp() override { host.start(); }
    // The log messages of one system event.
    Lines after(int32_t message) {
        // Clears earlier messages first, so the result belongs to this event alone. Recorded
        // events are not dropped, which lets tests count them over several calls.
        host.clear_log();
        host.sysevt(message);
        return host.messages();
    }
    // The shell's own lines of a paint event; the state machine's paint step follows them.
    Lines paint() {
        Lines lines = after(VM_MSG_PAINT);
        auto shell_line = [](const std::string &line) {
            return line == "VM_MSG_PAINT" || line.rfind("state :", 0) == 0 ||
                   line.rfind("_create_all_layers", 0) == 0;
        };
        // Cuts the list at the first line that is not the shell's, keeping only the unbroken run
        // at the front.
        lines.erase(std::find_if_not(lines.begin(), lines.end(), shell_line), lines.end());
        return lines;
    }
    test::TestHost host;
};

// What the application entry asked of the platform, in order.
Lines g_entry_calls;

// Notes the name and then does the real lookup. The replaced registration functions write to the
// same list, so the order between lookups and calls can be checked.
void *recording_lookup(const char *name) {
    g_entry_calls.push_back(std::string("lookup ") + name);
    return host::lookup_op(name);
}

std::string registered(const char *what, void *callback) {
    return std::string(what) + (callback == nullptr ? " null" : " set");
}

TEST(AppShellEntry, RegistersTheThreeCallbacksInOrderAndDoesNothingElse) {
    test::TestHost host;
    // Static, because the replacements capture nothing and could not reach a local array.
    static void *callbacks[3];
    HOST_OP(host.ops(), vm_reg_sysevt_callback, [](vm_sysevt_cb cb) {
        callbacks[0] = reinterpret_cast<void *>(cb);
        g_entry_calls.push_back(registered("sysevt", callbacks[0]));
    });
    HOST_OP(host.ops(), vm_reg_keyboard_callback, [](vm_key_cb cb) {
        callbacks[1] = reinterpret_cast<void *>(cb);
        g_entry_calls.push_back(registered("keyboard", callbacks[1]));
    });
    HOST_OP(host.ops(), vm_reg_pen_callback, [](vm_pen_cb cb) {
        callbacks[2] = reinterpret_cast<void *>(cb);
        g_entry_calls.push_back(registered("pen", callbacks[2]));
    });
    g_entry_calls.clear();
    vm_app_start(recording_lookup);
    // Lookups and calls alternate: each operation is looked up just before its call, not all of
    // them in advance.
    EXPECT_EQ(g_entry_calls, Lines({"lookup vm_reg_sysevt_callback", "sysevt set",
                                    "lookup vm_reg_keyboard_callback", "keyboard set",
                                    "lookup vm_reg_pen_callback", "pen set"}));
    EXPECT_EQ(callbacks[0], reinterpret_cast<void *>(&handle_sysevt));
    EXPECT_EQ(callbacks[1], reinterpret_cast<void *>(&handle_key));
    EXPECT_EQ(callbacks[2], reinterpret_cast<void *>(&handle_pen));
    EXPECT_TRUE(host.messages().empty());
    EXPECT_TRUE(host.all_events().empty());
    // No layer exists until the first paint.
    EXPECT_EQ(g_layer.layer_hdl[0], -1);
}

TEST_F(AppShell, CreateStartsTheTimerThenReadsTheConfigurationAndDrawsNothing) {
    Lines lines = after(VM_MSG_CREATE);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "VM_MSG_CREATE");
    EXPECT_EQ(lines[1], "cfg sym[url]");
    auto timers = host.events("timer_create");
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_EQ(timers[0]["period"], 100);
    // The timer is armed before the configuration resource is read.
    std::vector<std::string> order;
    for (const auto &event : host.all_events()) {
        order.push_back(event["event"]);
    }
    // Compares positions in the common event list, which shows the order between two different
    // kinds of events.
    auto timer_at = std::find(order.begin(), order.end(), "timer_create");
    auto resource_at = std::find(order.begin(), order.end(), "resource");
    EXPECT_LT(timer_at, resource_at);
    EXPECT_TRUE(host.events("frame").empty());
    EXPECT_EQ(g_layer.layer_hdl[0], -1);
    EXPECT_TRUE(host.events("layer_create").empty());
}

TEST_F(AppShell, ATimerThePlatformCouldNotMakeIsAskedForAtEachPaintUntilThereIsOne) {
    static decltype(&::vm_create_timer_ex) make_timer;
    static int refusals;
    // Saved before the replacement goes in, since afterwards the table would give back the
    // replacement itself. Both variables are static so that the lambda can use them without a
    // capture.
    make_timer = reinterpret_cast<decltype(make_timer)>(host.ops().find("vm_create_timer_ex"));
    refusals = 2;
    // Refuses twice with 0, which the shell takes as no timer: once for the create event and once
    // for the first paint. The second paint gets a real timer.
    HOST_OP(host.ops(), vm_create_timer_ex, [](uint32_t ms, vm_timer_cb cb) -> int32_t {
        return refusals-- > 0 ? 0 : make_timer(ms, cb);
    });
    vm_platform_forget_ops();
    const std::string asked_again = "no timer (0), asked again at the next paint";
    Lines created = after(VM_MSG_CREATE);
    EXPECT_NE(std::find(created.begin(), created.end(), asked_again), created.end());
    Lines painted = after(VM_MSG_PAINT);
    EXPECT_NE(std::find(painted.begin(), painted.end(), asked_again), painted.end());
    EXPECT_EQ(host.rt().scheduler.live_timers(), 0u);

    after(VM_MSG_PAINT);
    after(VM_MSG_PAINT);
    EXPECT_EQ(host.rt().scheduler.live_timers(), 1u); // made once, at the second paint
    // One period later there is exactly one firing, so the repeated requests did not leave a
    // second timer running.
    host.advance(100);
    EXPECT_EQ(host.events("timer_fire").size(), 1u);
}

TEST_F(AppShell, PaintCreatesTheLayerOnce) {
    host.sysevt(VM_MSG_CREATE);
    EXPECT_EQ(paint(),
              Lines({"VM_MSG_PAINT", "state :0,param:0", "_create_all_layers layer_hdl[0]=0"}));
    EXPECT_EQ(g_layer.layer_hdl[0], 0);
    auto created = host.events("layer_create");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0]["width"], 240);
    EXPECT_EQ(created[0]["height"], 320);

    // The second paint finds the handle 0 in place and makes nothing. 0 is a valid handle here;
    // only a negative one means that there is no layer.
    EXPECT_EQ(paint(), Lines({"VM_MSG_PAINT", "state :0,param:0"}));
    EXPECT_EQ(host.events("layer_create").size(), 1u);
}

TEST_F(AppShell, PaintReportsItsParam) {
    host.clear_log();
    host.sysevt(VM_MSG_PAINT, 17);
    EXPECT_EQ(host.messages().at(1), "state :0,param:17");
}

TEST_F(AppShell, HideAndInactiveDeleteTheLayerOnce) {
    host.sysevt(VM_MSG_PAINT);
    // Hiding also runs the inactive step, which is where the layer goes, so both names appear in
    // the log.
    EXPECT_EQ(after(VM_MSG_HIDE),
              Lines({"VM_MSG_HIDE", "VM_MSG_INACTIVE", "delete_all_layers layer_hdl[0]=0"}));
    EXPECT_EQ(g_layer.layer_hdl[0], -1);
    // The handle is already -1, so the event is logged and nothing is deleted again.
    EXPECT_EQ(after(VM_MSG_HIDE), Lines({"VM_MSG_HIDE", "VM_MSG_INACTIVE"}));
    EXPECT_EQ(after(VM_MSG_INACTIVE), Lines({"VM_MSG_INACTIVE"}));
    EXPECT_EQ(host.events("layer_delete").size(), 1u);

    // The next paint makes a new layer.
    EXPECT_EQ(paint().back(), "_create_all_layers layer_hdl[0]=1");
    EXPECT_EQ(after(VM_MSG_INACTIVE),
              Lines({"VM_MSG_INACTIVE", "delete_all_layers layer_hdl[0]=1"}));
}

TEST_F(AppShell, QuitDeletesTheLayerWithoutTheInactiveLine) {
    host.sysevt(VM_MSG_PAINT);
    // Quit deletes the layer directly and does not pass through the inactive step.
    EXPECT_EQ(after(VM_MSG_QUIT), Lines({"VM_MSG_QUIT", "delete_all_layers layer_hdl[0]=0"}));
    EXPECT_EQ(g_layer.layer_hdl[0], -1);
    EXPECT_EQ(after(VM_MSG_QUIT), Lines({"VM_MSG_QUIT"}));
}

TEST_F(AppShell, OtherMessagesAreIgnoredSilently) {
    host.sysevt(VM_MSG_PAINT);
    // Values the shell has no case for, a negative one among them. They must neither log anything
    // nor touch the layer.
    for (int32_t message : {0, 2, 7, 8, 100, -1}) {
        EXPECT_TRUE(after(message).empty()) << message;
    }
    EXPECT_EQ(g_layer.layer_hdl[0], 0);
}

TEST_F(AppShell, FailedLayerCreationLeavesNoLayerAndIsTriedAgain) {
    HOST_OP(host.ops(), vm_graphic_create_layer,
            [](int32_t, int32_t, int32_t, int32_t, int32_t) -> int32_t { return -3; });
    vm_platform_forget_ops();
    // The log shows the platform's own result, -3, but the shell stores -1, so every failure looks
    // like no layer to the code that follows.
    EXPECT_EQ(paint().back(), "_create_all_layers layer_hdl[0]=-3");
    EXPECT_EQ(g_layer.layer_hdl[0], -1);
    EXPECT_EQ(paint().back(), "_create_all_layers layer_hdl[0]=-3");
    // There is no layer to delete, so the line about deleting is missing.
    EXPECT_TRUE(after(VM_MSG_INACTIVE) == Lines({"VM_MSG_INACTIVE"}));
}

TEST_F(AppShell, LayerCoversTheScreenAndUsesNoTransparentColour) {
    int32_t got[5] = {};
    // Lets the lambda, which has no captures, write into this test's local array.
    static int32_t *seen;
    seen = got;
    HOST_OP(host.ops(), vm_graphic_create_layer,
            [](int32_t x, int32_t y, int32_t w, int32_t h, int32_t trans) -> int32_t {
                int32_t values[5] = {x, y, w, h, trans};
                std::copy(values, values + 5, seen);
                return 4;
            });
    vm_platform_forget_ops();
    host.sysevt(VM_MSG_PAINT);
    // In order: the position 0, 0, the host's screen size of 240 by 320, and -1 as the transparent
    // colour.
    EXPECT_EQ(std::vector<int32_t>(got, got + 5), std::vector<int32_t>({0, 0, 240, 320, -1}));
    EXPECT_EQ(g_layer.layer_hdl[0], 4);
}

struct KeyCase {
    int32_t event;
    int32_t code;
    bool exits;
};

TEST_F(AppShell, OnlyRightSoftKeyDownExits) {
    const KeyCase cases[] = {
        {VM_KEY_EVENT_UP, VM_KEY_RIGHT_SOFTKEY, false},
        {VM_KEY_EVENT_LONG_PRESS, VM_KEY_RIGHT_SOFTKEY, false},
        {VM_KEY_EVENT_REPEAT, VM_KEY_RIGHT_SOFTKEY, false},
        {VM_KEY_EVENT_DOWN, VM_KEY_LEFT_SOFTKEY, false},
        {VM_KEY_EVENT_DOWN, 13, false},
        {VM_KEY_EVENT_DOWN, VM_KEY_RIGHT_SOFTKEY, true},
    };
    // All cases run against the same application, so the one that ends it has to stay last.
    for (const KeyCase &c : cases) {
        host.key(c.event, c.code);
        host.settle();
        EXPECT_EQ(host.rt().app.ended(), c.exits) << c.event << " " << c.code;
    }
}

TEST_F(AppShell, RightSoftKeyQuitsAfterTheKeyCallbackReturns) {
    host.sysevt(VM_MSG_CREATE);
    host.sysevt(VM_MSG_PAINT);
    host.clear_log();
    // The exit is only asked for inside the key callback. The host delivers the quit event later,
    // when settle() lets it run.
    host.key(VM_KEY_EVENT_DOWN, VM_KEY_RIGHT_SOFTKEY);
    EXPECT_TRUE(host.messages().empty()); // quit has not been delivered yet
    EXPECT_FALSE(host.rt().app.ended());
    // Input queued behind the key that asked to exit is not delivered any more.
    host.key(VM_KEY_EVENT_UP, VM_KEY_RIGHT_SOFTKEY);
    host.rt().app.deliver_pen(1, 10, 10);
    host.settle();
    // Only the key press was delivered. The release and the pen event came after the request to
    // exit and left no event.
    EXPECT_EQ(host.events("key").size(), 1u);
    EXPECT_TRUE(host.events("pen").empty());
    EXPECT_EQ(host.messages(), Lines({"VM_MSG_QUIT", "delete_all_layers layer_hdl[0]=0"}));
    EXPECT_TRUE(host.rt().app.ended());
    EXPECT_EQ(host.events("exit").at(0)["reason"], "exit_app");
}

TEST_F(AppShell, PenEventsChangeNothing) {
    host.sysevt(VM_MSG_PAINT);
    host.clear_log();
    // The recorded events are not emptied by clear_log(), so the count before the pen input serves
    // as the base.
    size_t events = host.all_events().size();
    host.rt().app.deliver_pen(1, 10, 10);
    host.rt().app.deliver_pen(2, 0, 0);
    EXPECT_TRUE(host.messages().empty());
    EXPECT_EQ(host.all_events().size(), events + 2); // only the deliveries themselves
    EXPECT_EQ(g_layer.layer_hdl[0], 0);
}

TEST(AppShellTimer, EveryFiringReadsTheTickCount) {
    host::Profile profile;
    // Starts 256 ticks below the point where the 32-bit counter wraps to 0, so that it is passed
    // between the second and the third firing.
    profile.time_tick_start = 0xFFFFFF00u; // wraps during the run
    test::TestHost host(profile);
    static std::vector<uint32_t> ticks;
    ticks.clear();
    host.start();
    HOST_OP(host.ops(), vm_get_tick_count, []() -> uint32_t {
        uint32_t tick = host::runtime().tick();
        ticks.push_back(tick);
        return tick;
    });
    vm_platform_forget_ops();
    host.sysevt(VM_MSG_CREATE);
    host.advance(99);
    // Nothing has read the tick count so far: neither the create event nor the 99 ms just before
    // the first firing is due.
    EXPECT_TRUE(ticks.empty());
    host.advance(1);
    host.advance(300);
    // The steps are 100 (0x64) each. The third would be 0x12C past the start at 0xFFFFFF00, and
    // the carry out of 32 bits leaves 0x2C; the fourth gives 0x90.
    EXPECT_EQ(ticks, std::vector<uint32_t>({0xFFFFFF64u, 0xFFFFFFC8u, 0x2Cu, 0x90u}));
    EXPECT_EQ(host.events("timer_fire").size(), 4u);
}

} // namespace app_shell_test
