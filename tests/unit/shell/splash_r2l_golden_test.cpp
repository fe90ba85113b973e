// A right-to-left phone's own messages on the splash screen, compared with stored images:
// the device's Hebrew or Arabic text for "downloading..." and the progress figure, each line
// centred and reading from the right.
#include <gtest/gtest.h>

#include "shell/layer.h"
#include "shell/splash_screen.h"
#include "support/golden_image.h"
#include "support/test_host.h"

namespace splash_r2l_golden_test {

void check(const char *language, const char *downloading) {
    host::Profile profile;
    profile.screen_r2l = true;
    profile.host_string_res = true;
    profile.host_strings[MSG_DOWNLOADING] = downloading;
    test::TestHost host(profile);
    // Without the logo the picture holds the texts alone, and stays as it is when the logo
    // is redrawn.
    host.ops().remove("vm_graphic_draw_image_from_memory");
    host.start();
    host.sysevt(VM_MSG_CREATE); // the shipped colours
    create_all_layers();
    draw_splash(MSG_DOWNLOADING, MSG_NONE, "(37%)");
    auto frames = host.events("frame");
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0]["texts"], nlohmann::json::array({downloading, "(37%)"}));
    EXPECT_TRUE(test::matches_golden(host.rt().screen.canvas(),
                                     std::string("splash-240x320-r2l-") + language + ".png"));
}

TEST(SplashR2lGolden, Hebrew) {
    check("hebrew", "\xD7\x9E\xD7\x95\xD7\xA8\xD7\x99\xD7\x93..."); // "morid..."
}

TEST(SplashR2lGolden, Arabic) {
    // "jarin at-tahmil...": joined letters, a lam-alef ligature is not in it, a tanween mark is.
    check("arabic", "\xD8\xAC\xD8\xA7\xD8\xB1\xD9\x8D \xD8\xA7\xD9\x84\xD8\xAA\xD8\xAD\xD9\x85"
                    "\xD9\x8A\xD9\x84...");
}

} // namespace splash_r2l_golden_test
