// What the splash screen asks of the platform: positions, colours, texts, the flush.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/ucs2_text.h"
#include "config/launcher_config.h"
#include "platform/vm_platform.h"
#include "shell/layer.h"
#include "shell/splash_screen.h"
#include "support/test_host.h"

namespace splash_screen_test {

// Replaces the graphics operations of a test host with recording ones, calls draw_splash and
// compares what was recorded. The fixture's start installs the replacements, brings the host up
// and creates the layers, so a test calls it first and draws afterwards. The replacements capture
// nothing and reach the fixture's Recorder through g_rec. Tests that draw several times empty the
// recorded lists in between, since every draw appends. The last test uses no fixture and records
// into a list of its own.
struct Text {
    int32_t x, y, width;
    std::string text;
    // Not an argument of the text call: it is the colour that was current when the call came.
    uint16_t color;
    bool operator==(const Text &) const = default;
};
// Shows position, width and text when a comparison fails; the colour is compared too but not
// printed.
std::ostream &operator<<(std::ostream &out, const Text &t) {
    return out << "{" << t.x << "," << t.y << "," << t.width << ",\"" << t.text << "\"}";
}

// Every call the splash screen makes, with a font 7 pixels a character and 15 high (unless
// a test says otherwise).
struct Recorder {
    // Holds the drawing steps in order. Colour changes and measurements are not entered, so a test
    // can compare the whole list without depending on them.
    std::vector<std::string> calls;
    std::vector<Text> texts;
    std::vector<std::pair<int32_t, int32_t>> images;
    uint16_t color = 0;
    // Copied from color at the moment of the fill, because the later text colour overwrites color.
    uint16_t fill_color = 0;
    int32_t r2l = 0;
    int32_t extra_width = 0; // added to every measured width
    int32_t char_height = 15;
};
// Points into the running fixture, so it is valid only from start until that test ends.
Recorder *g_rec = nullptr;

// The byte size of res/logo, as "res size : %d" shows it.
std::string shipped_logo_size() {
    // Read from the file itself, so the expected log line follows the logo's size in bytes.
    return std::to_string(
        std::filesystem::file_size(std::string(TEST_FIXTURES_DIR) + "/../../res/logo"));
}

class SplashScreen : public ::testing::Test {
  protected:
    void start(int width = 176, int height = 220) {
        host::Profile profile;
        profile.screen_width = width;
        profile.screen_height = height;
        host_ = std::make_unique<test::TestHost>(profile);
        g_rec = &rec;
        auto &ops = host_->ops();
        HOST_OP(ops, vm_graphic_reset_clip, [] { g_rec->calls.push_back("reset_clip"); });
        HOST_OP(ops, vm_graphic_setcolor,
                [](vm_graphic_color *c) { g_rec->color = c->vm_color_565; });
        HOST_OP(ops, vm_graphic_fill_rect_ex,
                [](int32_t, int32_t x, int32_t y, int32_t w, int32_t h) {
                    g_rec->fill_color = g_rec->color;
                    g_rec->calls.push_back("fill " + std::to_string(x) + "," + std::to_string(y) +
                                           "," + std::to_string(w) + "," + std::to_string(h));
                });
        HOST_OP(ops, vm_graphic_draw_image_from_memory,
                [](int32_t, int32_t x, int32_t y, const uint8_t *, int32_t, int32_t) -> int32_t {
                    g_rec->images.emplace_back(x, y);
                    g_rec->calls.push_back("image");
                    return 0;
                });
        HOST_OP(ops, vm_graphic_get_string_width, [](const vm_wchar *t) -> int32_t {
            int32_t n = 0;
            while (t[n] != 0) {
                ++n;
            }
            return 7 * n + g_rec->extra_width;
        });
        HOST_OP(ops, vm_graphic_get_character_height,
                []() -> int32_t { return g_rec->char_height; });
        HOST_OP(ops, vm_graphic_is_r2l_state, []() -> int32_t { return g_rec->r2l; });
        HOST_OP(ops, vm_graphic_textout_to_layer,
                [](int32_t, int32_t x, int32_t y, const vm_wchar *t, int32_t w) -> int32_t {
                    g_rec->texts.push_back(
                        {x, y, w, host::ucs2_to_utf8(t, 1000).value_or("?"), g_rec->color});
                    g_rec->calls.push_back("text");
                    return 0;
                });
        HOST_OP(ops, vm_graphic_flush_layer, [](int32_t *layers, int32_t count) -> int32_t {
            g_rec->calls.push_back("flush " + std::to_string(layers[0]) + " x" +
                                   std::to_string(count));
            return 0;
        });
        host_->start();
        host_->sysevt(VM_MSG_CREATE); // reads the shipped configuration
        create_all_layers();
        host_->clear_log();
    }
    test::TestHost &host() { return *host_; }

    Recorder rec;
    std::unique_ptr<test::TestHost> host_;
};

TEST_F(SplashScreen, WithoutALayerNothingReachesThePlatform) {
    start();
    delete_all_layers();
    host().clear_log();
    // Compared as a count, because events recorded during the start may still be in the list.
    size_t events = host().all_events().size();
    draw_splash(MSG_DOWNLOADING, MSG_NONE, "(5%)");
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_TRUE(host().messages().empty());
    EXPECT_EQ(host().all_events().size(), events); // not even the logo resource
}

TEST_F(SplashScreen, DrawsBackgroundLogoAndCentredLinesThenFlushes) {
    start(176, 220);
    // Lines are centred by (W - w) / 2 rounded down. "out of memory" is 13 x 7 = 91 wide, so 85 /
    // 2 gives 42; the second line is 31 x 7 = 217 wide, so -41 / 2 gives -21.
    draw_splash(MSG_OUT_OF_MEMORY, MSG_CLOSE_APPS, nullptr);
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"reset_clip", "fill 0,0,176,220", "image",
                                                   "text", "text", "flush 0 x1"}));
    // 3901618 is 0x3B88B2. Keeping the top 5, 6 and 5 bits of its red, green and blue gives 7, 34
    // and 22, which pack to 0x3C56.
    EXPECT_EQ(rec.fill_color, 0x3C56); // the shipped background, 3901618
    // The shipped logo is 86 x 60: (176 - 86) / 2 = 45, (220 - 60) / 2 = 80.
    EXPECT_EQ(rec.images, (std::vector<std::pair<int32_t, int32_t>>{{45, 80}}));
    // 72 % of 220 is 158; one and a half lines of 15 lower is 180.
    EXPECT_EQ(rec.texts,
              (std::vector<Text>{{42, 158, 91, "out of memory", 0xFFFF},
                                 {-21, 180, 217, "please close some applications!", 0xFFFF}}));
    // Each message text logs two lines before the built-in English one is drawn, because this
    // profile provides no string resources.
    EXPECT_EQ(host().messages(),
              (std::vector<std::string>{"draw logo", "res size : " + shipped_logo_size(),
                                        "fails to open file ", "draw first line", "API is NULL",
                                        "str[3] is NULL", "draw second line", "API is NULL",
                                        "str[4] is NULL"}))
        << "the first draw loads the logo";
}

TEST_F(SplashScreen, EveryCallOfTheStateMachineShowsItsTexts) {
    start();
    // The first row shows that an empty text is still drawn as a line, while a null one draws
    // none. The last row uses ids that have no message: they add no line, and the screen is
    // flushed all the same.
    struct Row {
        MessageId first, second;
        const char *text;
        std::vector<std::string> lines;
    } rows[] = {
        {MSG_NONE, MSG_NONE, "", {""}},
        {MSG_LOAD_ERROR, MSG_NONE, nullptr, {"load error"}},
        {MSG_OUT_OF_MEMORY,
         MSG_CLOSE_APPS,
         nullptr,
         {"out of memory", "please close some applications!"}},
        {MSG_SYSTEM_ERROR, MSG_NONE, nullptr, {"system error!"}},
        {MSG_NETWORK_ERROR, MSG_NONE, nullptr, {"network error!"}},
        {MSG_INSERT_SIM, MSG_NONE, nullptr, {"insert sim"}},
        {MSG_INSUFFICIENT_MEMORY, MSG_NONE, nullptr, {"insufficient memory"}},
        {MSG_DOWNLOADING, MSG_NONE, nullptr, {"downloading..."}},
        {MSG_DOWNLOADING, MSG_NONE, "(37%)", {"downloading...", "(37%)"}},
        {MSG_INSERT_TCARD, MSG_NONE, nullptr, {"Insert T-Card"}},
        {13, -7, nullptr, {}},
    };
    for (const Row &row : rows) {
        rec.texts.clear();
        rec.calls.clear();
        draw_splash(row.first, row.second, row.text);
        std::vector<std::string> drawn;
        for (const Text &t : rec.texts) {
            drawn.push_back(t.text);
        }
        EXPECT_EQ(drawn, row.lines) << row.first << "/" << row.second;
        EXPECT_EQ(rec.calls.back(), "flush 0 x1");
    }
}

TEST_F(SplashScreen, SecondLineIsMeasuredFromTheFirstEvenWithoutIt) {
    start(176, 220);
    draw_splash(MSG_NONE, MSG_NONE, "(37%)");
    ASSERT_EQ(rec.texts.size(), 1u);
    // The y is the same as with a first line present: 158 plus 15 x 3 / 2 = 22 gives 180. The x is
    // (176 - 35) / 2 = 70.
    EXPECT_EQ(rec.texts[0], (Text{70, 180, 35, "(37%)", 0xFFFF}));
}

// Any "warn h" and any character height give a defined place for both lines: the first at
// most a screen height above or below the screen, the second one and a half lines lower.
TEST_F(SplashScreen, ExtremeHeightsKeepBothLinesInRange) {
    start(240, 320);
    struct Case {
        int32_t warn_h, char_height, first_y, second_y;
    };
    // The first y is height x warn_h / 100, cut toward zero (-105.6 gives -105) and held within
    // -320 to 320. The second adds char_height x 3 / 2, also cut toward zero, so -1 gives 230 - 1
    // = 229. A sum outside the 32-bit range stays at its limit, so the arithmetic needs a wider
    // type than int32_t.
    const Case cases[] = {
        {72, 15, 230, 252},
        {0, 15, 0, 22},
        {100, 15, 320, 342},
        {671088639, 15, 320, 342}, // 320 x 671088639 / 100 is a line just below 2^31
        {INT32_MAX, 15, 320, 342},
        {-671088639, 15, -320, -298},
        {INT32_MIN, 15, -320, -298},
        {33, 15, 105, 127}, // 320 x 33 / 100 = 105.6
        {-33, 15, -105, -83},
        {72, -1, 230, 229}, // a platform without the operation gives -1
        {72, INT32_MAX, 230, INT32_MAX},
        {-100, INT32_MIN, -320, INT32_MIN},
    };
    for (const Case &c : cases) {
        // Set after start, which reads the configuration and would overwrite the value.
        g_launcher_config.warn_h = c.warn_h;
        rec.char_height = c.char_height;
        rec.texts.clear();
        draw_splash(MSG_DOWNLOADING, MSG_NONE, "(1%)");
        ASSERT_EQ(rec.texts.size(), 2u);
        EXPECT_EQ(rec.texts[0].y, c.first_y) << c.warn_h << " " << c.char_height;
        EXPECT_EQ(rec.texts[1].y, c.second_y) << c.warn_h << " " << c.char_height;
    }
}

TEST_F(SplashScreen, WideLinesStartLeftOfTheScreenRoundedDown) {
    start(176, 220);
    // Plain integer division would turn -5 / 2 into -2; the expected -3 pins rounding down for
    // negative differences.
    rec.extra_width = 181 - 7 * 10; // "insert sim" measures 181: W - w = -5
    draw_splash(MSG_INSERT_SIM, MSG_NONE, nullptr);
    ASSERT_EQ(rec.texts.size(), 1u);
    EXPECT_EQ(rec.texts[0].x, -3);
}

TEST_F(SplashScreen, RightToLeftPutsXAtTheRightEndOfTheCentredLine) {
    start(176, 220);
    rec.r2l = 1;
    draw_splash(MSG_INSERT_SIM, MSG_NONE, "ab");
    ASSERT_EQ(rec.texts.size(), 2u);
    // In this state x names the right edge. "insert sim" is 70 wide with a left margin of 53, so x
    // is 123 and the line covers the same pixels as it would from the left; "ab" is 14 wide with a
    // margin of 81, so x is 95.
    EXPECT_EQ(rec.texts[0].x, 70 + 53); // w + (W - w) / 2
    EXPECT_EQ(rec.texts[1].x, 14 + 81);
}

TEST_F(SplashScreen, LogoLargerThanTheScreenOverhangsOnBothSides) {
    start(80, 50);
    draw_splash(MSG_NONE, MSG_NONE, nullptr);
    // (80 - 86) / 2 rounds down to -3, (50 - 60) / 2 to -5.
    EXPECT_EQ(rec.images, (std::vector<std::pair<int32_t, int32_t>>{{-3, -5}}));
    EXPECT_TRUE(rec.texts.empty());
}

TEST_F(SplashScreen, MissingLogoStillDrawsBackgroundAndText) {
    start();
    // Replaced before the first draw, which is the one that loads the logo; after a successful
    // load this replacement might not be asked at all.
    HOST_OP(host().ops(), vm_load_resource, [](const char *, int32_t *size) -> uint8_t * {
        *size = 0;
        return nullptr;
    });
    // The operations were already in use during start, so the platform layer has to look them up
    // again to find the replacement.
    vm_platform_forget_ops();
    draw_splash(MSG_NETWORK_ERROR, MSG_NONE, nullptr);
    EXPECT_EQ(rec.calls,
              (std::vector<std::string>{"reset_clip", "fill 0,0,176,220", "text", "flush 0 x1"}));
}

TEST(SplashScreenText, HostTextLongerThanTheBufferIsCutAndTerminated) {
    host::Profile profile;
    profile.host_string_res = true;
    profile.host_strings[MSG_DOWNLOADING] = std::string(400, 'x');
    test::TestHost host(profile);
    static std::vector<std::string> drawn;
    drawn.clear();
    HOST_OP(host.ops(), vm_graphic_textout_to_layer,
            [](int32_t, int32_t, int32_t, const vm_wchar *t, int32_t) -> int32_t {
                drawn.push_back(host::ucs2_to_utf8(t, 1000).value_or("?"));
                return 0;
            });
    host.start();
    create_all_layers();
    draw_splash(MSG_DOWNLOADING, MSG_NONE, nullptr);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_LE(drawn[0].size(), 255u);
    EXPECT_EQ(drawn[0].find_first_not_of('x'), std::string::npos);
}

} // namespace splash_screen_test
