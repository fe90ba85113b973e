// The keypad on the manual clock: a held key's long press and repeats at the platform's
// timing, and the run's inputs reaching the launcher's callbacks through the delivery path.
#include "app/keypad.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "support/test_host.h"

namespace keypad_test {

using host::Keypad;
using host::PhoneInput;
using KeyTimes = std::vector<std::vector<int64_t>>; // {tick, event, code}

KeyTimes g_keys;
std::vector<std::vector<int32_t>> g_pens;

void record_key(int32_t event, int32_t code) {
    g_keys.push_back({host::runtime().tick(), event, code});
}
void record_pen(int32_t event, int32_t x, int32_t y) {
    g_pens.push_back({event, x, y});
}

class KeypadOnTheClock : public ::testing::Test {
  protected:
    KeypadOnTheClock() {
        g_keys.clear();
        g_pens.clear();
        host.rt().app.set_key_callback(record_key);
        host.rt().app.set_pen_callback(record_pen);
    }
    void at(uint64_t ms, const char *action) {
        std::string error;
        ASSERT_TRUE(host.rt().inputs.schedule(ms, action, &error)) << error;
    }
    test::TestHost host;
};

TEST_F(KeypadOnTheClock, AHeldKeyGivesTheLongPressThenRepeatsUntilItGoesUp) {
    static_assert(Keypad::kKeyLongPressMs == 800 && Keypad::kKeyRepeatMs == 150);
    at(100, "key-down:53");
    at(1300, "key-up:53");
    host.advance(2000);
    EXPECT_EQ(g_keys, (KeyTimes{{100, VM_KEY_EVENT_DOWN, '5'},
                                {900, VM_KEY_EVENT_LONG_PRESS, '5'},
                                {1050, VM_KEY_EVENT_REPEAT, '5'},
                                {1200, VM_KEY_EVENT_REPEAT, '5'},
                                {1300, VM_KEY_EVENT_UP, '5'}}));
    EXPECT_EQ(host.events("key").size(), 5u) << "each through the traced delivery";
}

TEST_F(KeypadOnTheClock, AKeyLetGoBeforeTheLongPressIsADownAndAnUp) {
    at(0, "key-down:-5");
    at(799, "key-up:-5");
    at(1000, "rsk");
    host.advance(3000);
    EXPECT_EQ(g_keys, (KeyTimes{{0, VM_KEY_EVENT_DOWN, VM_KEY_OK},
                                {799, VM_KEY_EVENT_UP, VM_KEY_OK},
                                {1000, VM_KEY_EVENT_DOWN, VM_KEY_RIGHT_SOFTKEY},
                                {1000, VM_KEY_EVENT_UP, VM_KEY_RIGHT_SOFTKEY}}));
}

// A press of a key that is down is no press, a release of one that is up no release; each
// press times its own long press, and two keys held at once each have theirs.
TEST_F(KeypadOnTheClock, EachPressHasItsOwnTimingAndAKeyIsDownOnce) {
    at(0, "key-down:49");
    at(500, "key-down:49");
    at(600, "key-up:49");
    at(650, "key-up:49");
    at(700, "key-down:49");
    at(1000, "key-down:50");
    at(1550, "key-up:49");
    at(1850, "key-up:50");
    host.advance(3000);
    EXPECT_EQ(g_keys, (KeyTimes{{0, VM_KEY_EVENT_DOWN, '1'},
                                {600, VM_KEY_EVENT_UP, '1'},
                                {700, VM_KEY_EVENT_DOWN, '1'},
                                {1000, VM_KEY_EVENT_DOWN, '2'},
                                {1500, VM_KEY_EVENT_LONG_PRESS, '1'},
                                {1550, VM_KEY_EVENT_UP, '1'},
                                {1800, VM_KEY_EVENT_LONG_PRESS, '2'},
                                {1850, VM_KEY_EVENT_UP, '2'}}))
        << "the first press's long press at 800 never comes";
    EXPECT_TRUE(host.rt().keypad.held().empty());
}

TEST_F(KeypadOnTheClock, TheKeysDownAreKnownInOrder) {
    at(0, "key-down:57");
    at(0, "key-down:-7");
    host.advance(1);
    EXPECT_EQ(host.rt().keypad.held(), (std::vector<int32_t>{-7, '9'}));
    EXPECT_TRUE(host.rt().keypad.is_down('9'));
    EXPECT_FALSE(host.rt().keypad.is_down('8'));
}

TEST_F(KeypadOnTheClock, ThePenReachesThePenCallbackThroughTheDelivery) {
    at(10, "pen-down:3,4");
    at(20, "pen-move:5,6");
    at(30, "pen-up:5,6");
    host.advance(40);
    EXPECT_EQ(g_pens,
              (std::vector<std::vector<int32_t>>{
                  {VM_PEN_EVENT_DOWN, 3, 4}, {VM_PEN_EVENT_MOVE, 5, 6}, {VM_PEN_EVENT_UP, 5, 6}}));
    auto traced = host.events("pen");
    ASSERT_EQ(traced.size(), 3u);
    EXPECT_EQ(traced[1]["action"], VM_PEN_EVENT_MOVE);
    EXPECT_EQ(traced[1]["x"], 5);
    EXPECT_EQ(traced[1]["tick"], 20);
}

// Whoever records the run sees each input at its time, before it is carried out; nothing
// once the run has ended.
TEST_F(KeypadOnTheClock, TheObserverSeesEachInputAtItsTime) {
    std::vector<std::pair<uint64_t, std::string>> seen;
    host.rt().inputs.set_observer([&](uint64_t ms, const PhoneInput &input) {
        seen.emplace_back(ms, host::phone_input_text(input));
        EXPECT_TRUE(input.kind != PhoneInput::Kind::KeyDown || g_keys.empty())
            << "seen before it is delivered";
    });
    at(5, "key-down:35");
    at(7, "sim-out");
    at(9, "quit");
    at(11, "key-up:35");
    host.advance(20);
    EXPECT_EQ(seen, (std::vector<std::pair<uint64_t, std::string>>{
                        {5, "key-down:35"}, {7, "sim-out"}, {9, "quit"}}));
}

} // namespace keypad_test
