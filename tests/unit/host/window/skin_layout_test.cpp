// The window's skin: where its keys, its screen and its strip lie for a screen size, at any
// scale, and what the mouse on it does.
#include "window/skin_layout.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/vm_types.h"
#include "window/pointer.h"

namespace skin_layout_test {

using host::PhoneInput;
using host::window::Placement;
using host::window::Pointer;
using host::window::SkinLayout;

// Checks how the skin is laid out, scaled into a window and used with the mouse. phone_skin() and
// bare_screen() give rectangles in unscaled units; place_in() fits such a layout into a window and
// returns the Placement, which key_at(), screen_point() and Pointer need to turn window points
// back into keys and screen pixels. A point must therefore be read with the same layout and
// placement it was drawn with. overlap() compares strictly, so rectangles that only share an edge
// do not overlap.
bool overlap(const host::gfx::Rect &a, const host::gfx::Rect &b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
           b.y < a.y + a.height;
}

TEST(SkinLayout, ThePhoneHasEveryKeyOnceAndNoKeyCoversAnother) {
    const SkinLayout layout = host::window::phone_skin(240, 320);
    std::set<int32_t> codes;
    for (const auto &key : layout.keys) {
        // insert() reports false in its second part when the code is already there, which is how a
        // key laid out twice is found.
        EXPECT_TRUE(codes.insert(key.code).second) << key.code << " twice";
        EXPECT_FALSE(overlap(key.rect, layout.screen)) << key.code;
        EXPECT_GE(key.rect.x, layout.body.x);
        EXPECT_LE(key.rect.x + key.rect.width, layout.body.x + layout.body.width) << key.code;
        EXPECT_LE(key.rect.y + key.rect.height, layout.body.y + layout.body.height) << key.code;
        for (const auto &other : layout.keys) {
            // A key always overlaps itself, so it is left out by address, not by code.
            EXPECT_TRUE(&key == &other || !overlap(key.rect, other.rect))
                << key.code << " and " << other.code;
        }
    }
    const std::set<int32_t> expected = {VM_KEY_LEFT_SOFTKEY,
                                        VM_KEY_RIGHT_SOFTKEY,
                                        VM_KEY_CALL,
                                        VM_KEY_END,
                                        VM_KEY_UP,
                                        VM_KEY_DOWN,
                                        VM_KEY_LEFT,
                                        VM_KEY_RIGHT,
                                        VM_KEY_OK,
                                        VM_KEY_STAR,
                                        VM_KEY_POUND,
                                        '0',
                                        '1',
                                        '2',
                                        '3',
                                        '4',
                                        '5',
                                        '6',
                                        '7',
                                        '8',
                                        '9'};
    // Comparing whole sets catches a missing key as well as an extra one.
    EXPECT_EQ(codes, expected);
    EXPECT_EQ(layout.buttons.size(), 5u) << "the four conditions and the screenshot";
    EXPECT_GE(layout.strip.y, layout.body.y + layout.body.height) << "the strip is under the body";
    // Nothing lies below the strip: its lower edge is the layout's full height, which place_in()
    // has to fit into the window.
    EXPECT_EQ(layout.height, layout.strip.y + layout.strip.height);
}

// The body follows the screen: the screen in the middle of its width, the keys as wide as a
// third of the screen, whatever its shape.
TEST(SkinLayout, TheBodyTakesTheProportionsOfTheScreen) {
    struct Case {
        int width;
        int height;
    };
    for (const Case c : {Case{240, 320}, Case{176, 220}, Case{320, 240}, Case{128, 160}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const SkinLayout layout = host::window::phone_skin(c.width, c.height);
        EXPECT_EQ(layout.screen.width, c.width);
        EXPECT_EQ(layout.screen.height, c.height);
        // Twice the left margin plus the screen must give the body's width exactly, so the right
        // margin is equal to the left to the last unit.
        EXPECT_EQ(layout.screen.x * 2 + c.width, layout.body.width) << "centred";
        EXPECT_EQ(layout.width, layout.body.width);
        const auto one = std::find_if(layout.keys.begin(), layout.keys.end(),
                                      [](const auto &key) { return key.code == '1'; });
        // Ends the test here if there is no such key, as the lines below read through the
        // iterator.
        ASSERT_NE(one, layout.keys.end());
        // For a screen 240 wide, three keys must take more than 192 and at most 240 units, so one
        // key is 65 to 80 wide.
        EXPECT_GT(one->rect.width * 3, c.width * 4 / 5);
        EXPECT_LE(one->rect.width * 3, c.width);
        EXPECT_GT(one->rect.width, one->rect.height) << "keys wider than high";
        // For 240x320 the limit is 320 + 480 + 40 = 840.
        EXPECT_LT(layout.body.height, c.height + 2 * c.width + 40) << "a keypad, not a tower";
    }
    EXPECT_GT(host::window::phone_skin(320, 240).body.width,
              host::window::phone_skin(240, 320).body.width);
}

// At any scale, the middle of each key is that key and the screen's corners are its corner
// pixels; off the screen the pen is held to its edge.
TEST(SkinLayout, PointsOfTheWindowFindTheirKeyAndTheirScreenPixelAtAnyScale) {
    const SkinLayout layout = host::window::phone_skin(240, 320);
    for (double scale : {1.0, 2.0, 1.5, 3.0}) {
        SCOPED_TRACE(scale);
        // The window's size is cut to whole pixels, so at 1.5 the scale that fits can be slightly
        // under the one asked for. That is why the next check allows 0.01.
        const Placement placement =
            host::window::place_in(layout, static_cast<int>(layout.width * scale),
                                   static_cast<int>(layout.height * scale));
        EXPECT_NEAR(placement.scale, scale, 0.01);
        for (const auto &key : layout.keys) {
            const auto placed = placement.place(key.rect);
            EXPECT_EQ(host::window::key_at(layout, placement, placed.x + placed.width / 2,
                                           placed.y + placed.height / 2),
                      key.code);
            // The placed corner of a key must not count as the screen, even after rounding.
            EXPECT_FALSE(host::window::screen_point(layout, placement, placed.x, placed.y).inside);
        }
        const auto screen = placement.place(layout.screen);
        auto point = [&](int x, int y) {
            auto p = host::window::screen_point(layout, placement, x, y);
            // The flag becomes 0 or 1, so that position and flag can be compared in one go.
            return std::vector<int>{p.x, p.y, p.inside};
        };
        EXPECT_EQ(point(screen.x, screen.y), (std::vector<int>{0, 0, 1}));
        // The last point inside is one less than x + width, and it must give the last pixel, 239
        // and 319, not one past it.
        EXPECT_EQ(point(screen.x + screen.width - 1, screen.y + screen.height - 1),
                  (std::vector<int>{239, 319, 1}));
        // Left of and above the screen both coordinates are held at 0, and the flag says that the
        // point is outside.
        EXPECT_EQ(point(screen.x - 1, screen.y - 40), (std::vector<int>{0, 0, 0}));
        // Only the coordinate that left the screen is held. The other still follows the mouse: 5
        // points down is row 2 at scale 2 and row 3 at scale 1.5.
        EXPECT_EQ(point(screen.x + screen.width + 9, screen.y + 5),
                  (std::vector<int>{239, static_cast<int>(5 / placement.scale), 0}));
        EXPECT_EQ(host::window::key_at(layout, placement, screen.x + 4, screen.y + 4),
                  std::nullopt);
    }
    const Placement twice = host::window::place_in(layout, layout.width * 2, layout.height * 2);
    const auto screen = twice.place(layout.screen);
    // Window points are rounded down to pixels: 21 / 2 gives 10 and 40 / 2 gives 20.
    const auto p = host::window::screen_point(layout, twice, screen.x + 21, screen.y + 40);
    EXPECT_EQ(p.x, 10);
    EXPECT_EQ(p.y, 20);
}

TEST(SkinLayout, AWindowOfAnotherShapeHoldsTheWholePhoneInItsMiddle) {
    const SkinLayout layout = host::window::phone_skin(240, 320);
    // The height allows only scale 1, so two phone widths are left over, one on each side; the
    // left edge is therefore at layout.width.
    const Placement wide = host::window::place_in(layout, layout.width * 3, layout.height);
    EXPECT_DOUBLE_EQ(wide.scale, 1.0);
    EXPECT_EQ(wide.left, layout.width);
    EXPECT_EQ(wide.top, 0);
    // Now the width is the limit. The smaller of the two ratios decides, or part of the phone
    // would be cut off.
    const Placement small = host::window::place_in(layout, layout.width / 2, layout.height);
    EXPECT_DOUBLE_EQ(small.scale, 0.5) << "a window too small shows it smaller";
    const auto bare = host::window::bare_screen(240, 320);
    EXPECT_TRUE(bare.keys.empty());
    EXPECT_EQ(bare.strip.width, 0);
    // 480x640 is exactly twice the screen, which works out only because no body or strip takes up
    // room.
    EXPECT_EQ(host::window::place_in(bare, 480, 640).scale, 2.0);
}

class SkinPointer : public ::testing::Test {
  protected:
    const SkinLayout layout = host::window::phone_skin(240, 320);
    // The window is twice the layout's size, so in the tests below an offset from the screen's
    // corner is halved to get the pixel. This member and the next are built from the ones above
    // them, so their order matters.
    const Placement placement = host::window::place_in(layout, layout.width * 2, layout.height * 2);
    const host::gfx::Rect screen = placement.place(layout.screen);
    Pointer pointer;

    // Gives the key's rectangle in window points, ready for the pointer calls, or an empty one if
    // the layout has no such key.
    host::gfx::Rect key(int32_t code) const {
        for (const auto &each : layout.keys) {
            if (each.code == code) {
                return placement.place(each.rect);
            }
        }
        return {};
    }
};

TEST_F(SkinPointer, APressAndDragOnTheScreenIsThePen) {
    auto pen = [](int32_t event, int32_t x, int32_t y) { return PhoneInput::pen(event, x, y); };
    // The offsets 2 and 3 halve to 1 and 1, as fractions are dropped.
    EXPECT_EQ(pointer.press(layout, placement, screen.x + 2, screen.y + 3).input,
              pen(VM_PEN_EVENT_DOWN, 1, 1));
    // 3 and 2 halve to 1 and 1 again. A move is reported only when the pixel changes, so small
    // movements do not flood the phone with events.
    EXPECT_EQ(pointer.move(layout, placement, screen.x + 3, screen.y + 2).input, std::nullopt)
        << "still the same screen pixel";
    EXPECT_EQ(pointer.move(layout, placement, screen.x + 20, screen.y + 2).input,
              pen(VM_PEN_EVENT_MOVE, 10, 1));
    EXPECT_EQ(pointer.move(layout, placement, screen.x - 50, screen.y + 2).input,
              pen(VM_PEN_EVENT_MOVE, 0, 1))
        << "off the screen, on its edge";
    // The pen comes up at the position of the release itself, 100 / 2 = 50, not at the last
    // reported move.
    EXPECT_EQ(pointer.release(layout, placement, screen.x + 100, screen.y + 100).input,
              pen(VM_PEN_EVENT_UP, 50, 50))
        << "up where it was let go";
    EXPECT_EQ(pointer.move(layout, placement, screen.x + 40, screen.y + 40).input, std::nullopt)
        << "no button down, no pen";
}

TEST_F(SkinPointer, APressOnAKeyHoldsItUntilTheButtonIsLetGoWherever) {
    const auto five = key('5');
    EXPECT_EQ(pointer.press(layout, placement, five.x + 1, five.y + 1).input,
              PhoneInput::key(PhoneInput::Kind::KeyDown, '5'));
    // What was pressed first decides what the mouse is until it is let go: passing over the screen
    // with a key held does not become a pen.
    EXPECT_EQ(pointer.move(layout, placement, screen.x + 9, screen.y + 9).input, std::nullopt);
    EXPECT_EQ(pointer.press(layout, placement, screen.x + 9, screen.y + 9).input, std::nullopt)
        << "a second button while one is down";
    // The key that goes up is the one that went down, although the mouse is now over the screen.
    // Otherwise the phone would see '5' held for good.
    EXPECT_EQ(pointer.release(layout, placement, screen.x + 9, screen.y + 9).input,
              PhoneInput::key(PhoneInput::Kind::KeyUp, '5'));
    // The release has already ended the hold, so there is nothing left to let go.
    EXPECT_EQ(pointer.cancel().input, std::nullopt);
}

TEST_F(SkinPointer, AStripButtonIsItsOwnAndTheBodyBetweenKeysIsNothing) {
    for (const auto &button : layout.buttons) {
        const auto at = placement.place(button.rect);
        const auto outcome = pointer.press(layout, placement, at.x + 2, at.y + 2);
        EXPECT_EQ(outcome.input, std::nullopt);
        // The outcome points at the layout's own button, so it may be used only as long as that
        // layout exists.
        EXPECT_EQ(outcome.button, &button);
        // The phone gets no input from a strip button. The release is still needed, because a
        // press while another is held would be ignored in the next round.
        EXPECT_EQ(pointer.release(layout, placement, at.x + 2, at.y + 2).input, std::nullopt);
    }
    const auto body = placement.place(layout.body);
    // One point inside the body's corner lies in its margin, where there is neither a key nor the
    // screen.
    const auto nothing = pointer.press(layout, placement, body.x + 1, body.y + 1);
    EXPECT_EQ(nothing.input, std::nullopt);
    EXPECT_EQ(nothing.button, nullptr);
}

TEST_F(SkinPointer, WhatTheMouseHoldsIsLetGoWhenTheLayoutChanges) {
    pointer.press(layout, placement, screen.x + 8, screen.y + 8);
    // cancel() gets no mouse position, so the pen goes up where it was last seen: 8 / 2 = 4 on
    // both axes.
    EXPECT_EQ(pointer.cancel().input, PhoneInput::pen(VM_PEN_EVENT_UP, 4, 4));
    const auto ok = key(VM_KEY_OK);
    pointer.press(layout, placement, ok.x + 2, ok.y + 2);
    // A held key is let go in the same way. That this press was taken at all shows that the first
    // cancel() had cleared the pen.
    EXPECT_EQ(pointer.cancel().input, PhoneInput::key(PhoneInput::Kind::KeyUp, VM_KEY_OK));
}

} // namespace skin_layout_test
