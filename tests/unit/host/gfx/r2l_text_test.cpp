// Text on a right-to-left screen: measured and drawn in visual order, ending at the x given.
#include <gtest/gtest.h>

#include <climits>

#include "base/ucs2_text.h"
#include "gfx/bidi_line.h"
#include "gfx/text_renderer.h"
#include "platform/vm_platform.h"
#include "support/test_host.h"

namespace r2l_text_test {

constexpr uint16_t kLineInk = 0xFFFF;
// "bitaqa" (card) in Arabic: beh tah alef qaf teh-marbuta, joined.
const std::u16string kArabic = u"\u0628\u0637\u0627\u0642\u0629";
// "kartis" (card) in Hebrew.
const std::u16string kHebrew = u"\u05DB\u05E8\u05D8\u05D9\u05E1";

// The vm_ text calls take no length, so the copy needs a terminating zero.
std::vector<vm_wchar> platform_text(const std::u16string &text) {
    std::vector<vm_wchar> out(text.begin(), text.end());
    out.push_back(0);
    return out;
}

// Starts a host with a right-to-left profile and gives each test one layer. The profile is passed
// to the host's constructor, so it is in place before start(). The text call takes no colour,
// which is why the pen is set here once.
class RightToLeftText : public ::testing::Test {
  protected:
    RightToLeftText() : host_(profile()) {
        host_.start();
        layer_ = vm_graphic_create_layer(0, 0, 240, 40, -1);
        vm_graphic_color white{kLineInk};
        vm_graphic_setcolor(&white);
    }
    static host::Profile profile() {
        host::Profile p;
        p.screen_r2l = true;
        return p;
    }
    // Looked up again on each call, so it also shows a canvas that a test has just put into the
    // layer.
    const host::gfx::Canvas &layer() { return host_.rt().screen.layer(layer_)->canvas; }

    test::TestHost host_;
    int32_t layer_ = -1;
};

TEST_F(RightToLeftText, TheLineIsItsVisualOrderDrawnLeftOfX) {
    for (const std::u16string &text : {kArabic, kHebrew, std::u16string(u"(37%) SIM")}) {
        host::gfx::Canvas expected(240, 40);
        std::string error;
        // The reference uses a renderer as it opens, with no size or style set, so it matches only
        // while the host draws with those defaults too.
        auto renderer = host::gfx::TextRenderer::open(LAUNCHER_DEFAULT_FONT, &error);
        ASSERT_TRUE(renderer) << error;
        const std::u16string visual = host::gfx::visual_line(text);
        const int width = renderer->width(visual);
        // The reference starts at 200 - width, so its box ends at 200, the x given to the platform
        // call below.
        renderer->draw(expected, 200 - width, 10, visual, kLineInk);

        host::gfx::Canvas blank(240, 40);
        // Removes the ink of the previous text, which would otherwise spoil the comparison.
        host_.rt().screen.layer(layer_)->canvas = blank;
        auto line = platform_text(text);
        EXPECT_EQ(vm_graphic_get_string_width(line.data()), width) << host::ucs2_to_utf8(text);
        EXPECT_EQ(vm_graphic_textout_to_layer(layer_, 200, 10, line.data(), width), 0);
        EXPECT_EQ(layer().pixels(), expected.pixels()) << host::ucs2_to_utf8(text);

        // The ink ends just left of x.
        int right = INT_MIN;
        for (int y = 0; y < 40; ++y) {
            for (int x = 0; x < 240; ++x) {
                if (layer().pixel(x, y) != 0) {
                    right = std::max(right, x);
                }
            }
        }
        EXPECT_LT(right, 200) << host::ucs2_to_utf8(text);
        // With the check above, the last ink column lies in 196 to 199: at most 3 blank columns
        // may remain before x.
        EXPECT_GE(right, 196) << host::ucs2_to_utf8(text);
    }
}

TEST_F(RightToLeftText, JoinedArabicIsMeasuredAsJoined) {
    auto line = platform_text(kArabic);
    const int32_t joined = vm_graphic_get_string_width(line.data());
    // The same host is switched while running, so the two measurements differ in nothing but the
    // direction.
    host_.rt().profile.screen_r2l = false;
    const int32_t isolated = vm_graphic_get_string_width(line.data());
    EXPECT_NE(joined, isolated) << "the joined forms are other glyphs than the isolated ones";
    EXPECT_GT(joined, 0);
}

TEST_F(RightToLeftText, TheTraceHasTheTextInLogicalOrder) {
    auto line = platform_text(kHebrew);
    vm_graphic_textout_to_layer(layer_, 200, 10, line.data(), 0);
    int32_t layers[] = {layer_};
    ASSERT_EQ(vm_graphic_flush_layer(layers, 1), 0);
    auto frames = host_.events("frame");
    ASSERT_EQ(frames.size(), 1u);
    // The text must come back in the order it was passed in, although the layer shows it reversed.
    EXPECT_EQ(frames[0]["texts"], nlohmann::json::array({host::ucs2_to_utf8(kHebrew)}));
}

} // namespace r2l_text_test
