// The splash screen as the desktop host draws it, compared with stored images.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "config/launcher_config.h"
#include "shell/layer.h"
#include "shell/splash_screen.h"
#include "support/golden_image.h"
#include "support/test_host.h"

namespace splash_golden_test {

struct Screen {
    const char *name;
    MessageId first, second;
    const char *text;
};

// One run of the launcher per screen size; each drawing replaces the whole picture.
void check_on(int width, int height) {
    const Screen screens[] = {
        {"downloading", MSG_DOWNLOADING, MSG_NONE, "(37%)"},
        {"network-error", MSG_NETWORK_ERROR, MSG_NONE, nullptr},
        {"out-of-memory", MSG_OUT_OF_MEMORY, MSG_CLOSE_APPS, nullptr},
    };
    host::Profile profile;
    profile.screen_width = width;
    profile.screen_height = height;
    test::TestHost host(profile);
    host.start();
    host.sysevt(VM_MSG_CREATE); // the shipped colours
    create_all_layers();
    for (const Screen &screen : screens) {
        draw_splash(screen.first, screen.second, screen.text);
        std::string name = "splash-" + std::to_string(width) + "x" + std::to_string(height) + "-" +
                           screen.name + ".png";
        EXPECT_TRUE(test::matches_golden(host.rt().screen.canvas(), name));
    }
}

TEST(SplashGolden, Screen176x220) {
    check_on(176, 220);
}
TEST(SplashGolden, Screen240x320) {
    check_on(240, 320);
}
TEST(SplashGolden, Screen128x160) {
    check_on(128, 160);
}
TEST(SplashGolden, Screen320x240) {
    check_on(320, 240);
}

// On every screen size the logo keeps clear of the text: no pixel of it reaches the first
// line, which the second follows below.
TEST(SplashLayout, TheLogoLeavesEveryTextLineClear) {
    for (auto [width, height] : {std::pair{128, 160}, {176, 220}, {240, 320}, {320, 240}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        host::Profile profile;
        profile.screen_width = width;
        profile.screen_height = height;
        test::TestHost host(profile);
        host.start();
        host.sysevt(VM_MSG_CREATE); // the shipped configuration: the first line at 72 %
        create_all_layers();
        draw_splash(MSG_NONE, MSG_NONE, nullptr); // background and logo only
        const host::gfx::Canvas &screen = host.rt().screen.canvas();
        const uint16_t background = static_cast<uint16_t>(get_color(2));
        int lowest = -1;
        for (int y = 0; y < screen.height(); ++y) {
            for (int x = 0; x < screen.width(); ++x) {
                if (screen.pixel(x, y) != background) {
                    lowest = y;
                }
            }
        }
        ASSERT_GE(lowest, 0) << "no logo drawn";
        EXPECT_LT(lowest, height * 72 / 100);
    }
}

} // namespace splash_golden_test
