// launcher-sim paints the splash screen: the PNG frames and the trace show what the user saw.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "gfx/gif_image.h"
#include "gfx/png_file.h"
#include "support/run_process.h"
#include "support/trace_file.h"

namespace splash_screen_test {

using host::gfx::Canvas;

// The shipped background colour 3901618 as the screen holds it (RGB565).
constexpr uint16_t kBackground = 0x3C56;

// A file that cannot be decoded is recorded as a failure, but the test goes on with a 1x1 canvas.
// The size assertions in the caller then stop the test before pixels are read at positions such a
// small canvas does not have.
Canvas read_frame(const std::string &path) {
    std::string error;
    auto canvas = host::gfx::read_png(path, &error);
    EXPECT_TRUE(canvas.has_value()) << error;
    return canvas ? *canvas : Canvas(1, 1);
}

// The shipped logo drawn on the background, as the splash screen composes it.
Canvas logo_on_background() {
    std::string bytes = itest::read_file(std::string(SOURCE_DIR) + "/res/logo");
    auto logo =
        host::gfx::GifImage::decode(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    EXPECT_TRUE(logo.has_value());
    // The canvas has exactly the logo's size and starts filled with the background, so a pixel
    // that drawing leaves untouched compares equal to the splash screen around the logo.
    Canvas canvas(logo ? logo->width() : 1, logo ? logo->height() : 1, kBackground);
    if (logo) {
        logo->draw(canvas, 0, 0);
    }
    return canvas;
}

// Each size gets its own directory and its own launcher run, so the frame numbers and the trace
// start afresh. A failed ASSERT leaves the whole test, so the second size is not tried after it.
TEST(SimSplash, PaintedOnTwoScreenSizesWithoutASim) {
    Canvas logo = logo_on_background();
    for (auto [width, height] : {std::pair{176, 220}, std::pair{320, 240}}) {
        itest::TempDir dir;
        auto result = itest::run_process(
            {LAUNCHER_SIM, "--drive", "C=" + dir.path(), "--set", "sim.present=false", "--set",
             "screen.width=" + std::to_string(width), "--set",
             "screen.height=" + std::to_string(height), "--screens", dir / "screens", "--trace",
             dir / "trace.jsonl", "--log", dir / "log.txt", "--at", "300:rsk"});
        ASSERT_EQ(result.status, 0) << result.err;

        Canvas frame = read_frame(dir / "screens/frame-0001.png");
        ASSERT_EQ(frame.width(), width);
        ASSERT_EQ(frame.height(), height);
        EXPECT_EQ(frame.pixel(0, 0), kBackground);
        EXPECT_EQ(frame.pixel(width - 1, height - 1), kBackground);
        // The logo is expected in the centre, with halves rounded down. A logo 100 wide on a
        // screen 176 wide gives left = 38, and the pixel compared is at 38 + 50 = 88 on the screen
        // and at 50 in the logo.
        int left = (width - logo.width()) / 2, top = (height - logo.height()) / 2;
        EXPECT_EQ(frame.pixel(left + logo.width() / 2, top + logo.height() / 2),
                  logo.pixel(logo.width() / 2, logo.height() / 2));

        std::vector<nlohmann::json> frames;
        for (const auto &event : itest::read_trace(dir / "trace.jsonl")) {
            if (event["event"] == "frame") {
                frames.push_back(event);
            }
        }
        // This has to be an ASSERT, since the lines below index the first element.
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0]["png"], "frame-0001.png");
        EXPECT_EQ(frames[0]["texts"], nlohmann::json::array({"insert sim"}));
    }
}

// The hide at 100 and the show at 200 must lead to a second numbered frame; a launcher that kept
// its first painting would leave frame-0002.png out. The names come back sorted, so the whole list
// can be compared at once.
TEST(SimSplash, ShowIsPaintedAgainAfterHide) {
    itest::TempDir dir;
    auto result = itest::run_process({LAUNCHER_SIM, "--drive", "C=" + dir.path(), "--set",
                                      "sim.present=false", "--screens", dir / "screens", "--at",
                                      "100:hide", "--at", "200:show", "--at", "300:rsk"});
    ASSERT_EQ(result.status, 0) << result.err;
    // Two frames and the last screen, each written whole (no part left beside them).
    EXPECT_EQ(itest::names_in(dir / "screens"),
              (std::vector<std::string>{"final.png", "frame-0001.png", "frame-0002.png"}));
}

} // namespace splash_screen_test
