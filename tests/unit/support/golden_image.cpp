#include "support/golden_image.h"

#include <cstdlib>
#include <filesystem>

#include "gfx/png_file.h"

namespace test {

namespace golden_image_file {

namespace stdfs = std::filesystem;

// The folder is created here, since the images are written straight into it.
stdfs::path out_dir() {
    const char *dir = std::getenv("GOLDEN_OUT_DIR");
    stdfs::path path = dir != nullptr ? stdfs::path(dir) : stdfs::temp_directory_path() / "golden";
    stdfs::create_directories(path);
    return path;
}

// Red where the pixels differ, the expected image dimmed elsewhere.
host::gfx::Canvas difference(const host::gfx::Canvas &expected, const host::gfx::Canvas &actual) {
    // The larger of each side is used and the canvas starts all red, so an area that only one
    // image covers stays red. With 4x4 against 4x6, the bottom two rows are red.
    int width = std::max(expected.width(), actual.width());
    int height = std::max(expected.height(), actual.height());
    host::gfx::Canvas diff(width, height, host::gfx::rgb565(255, 0, 0));
    for (int y = 0; y < std::min(expected.height(), actual.height()); ++y) {
        for (int x = 0; x < std::min(expected.width(), actual.width()); ++x) {
            if (expected.pixel(x, y) == actual.pixel(x, y)) {
                host::gfx::Rgb888 c = host::gfx::rgb888(expected.pixel(x, y));
                // A quarter of each channel, 200 becoming 50, keeps the picture recognizable while
                // the red stands out.
                diff.put_pixel(x, y, host::gfx::rgb565(c.r / 4, c.g / 4, c.b / 4));
            }
        }
    }
    return diff;
}

} // namespace golden_image_file
using namespace golden_image_file;

::testing::AssertionResult matches_golden(const host::gfx::Canvas &actual,
                                          const std::string &name) {
    stdfs::path stored = stdfs::path(TEST_FIXTURES_DIR) / "golden" / name;
    std::string error;
    // Only the first character is looked at, so a variable that is empty or starts with "0" leaves
    // the comparison on.
    if (const char *update = std::getenv("UPDATE_GOLDEN"); update != nullptr && *update == '1') {
        // A frame drawn after something else went wrong is no picture to keep.
        if (::testing::Test::HasFailure()) {
            return ::testing::AssertionFailure()
                   << name << " not stored: the test failed before this frame";
        }
        stdfs::create_directories(stored.parent_path());
        if (!host::gfx::write_png(stored, actual, &error)) {
            return ::testing::AssertionFailure() << error;
        }
        return ::testing::AssertionSuccess();
    }
    auto expected = host::gfx::read_png(stored, &error);
    // The sizes are compared as well because equal pixel lists do not prove equal shapes: 2x8 and
    // 4x4 both hold 16 pixels.
    if (expected && expected->width() == actual.width() && expected->height() == actual.height() &&
        expected->pixels() == actual.pixels()) {
        return ::testing::AssertionSuccess();
    }
    stdfs::path dir = out_dir();
    std::string stem = stdfs::path(name).stem().string();
    // Written before the two failures part, as both messages point to it.
    host::gfx::write_png(dir / (stem + "-actual.png"), actual, &error);
    if (!expected) {
        return ::testing::AssertionFailure()
               << "no stored image " << stored << " (" << error << "); actual written to "
               << dir / (stem + "-actual.png") << "; run with UPDATE_GOLDEN=1 to store it";
    }
    host::gfx::write_png(dir / (stem + "-expected.png"), *expected, &error);
    host::gfx::write_png(dir / (stem + "-diff.png"), difference(*expected, actual), &error);
    size_t differing = 0;
    // The shorter list sets the limit, so that images of different sizes are not read past their
    // end; the message gives both sizes.
    for (size_t i = 0; i < std::min(expected->pixels().size(), actual.pixels().size()); ++i) {
        differing += expected->pixels()[i] != actual.pixels()[i];
    }
    return ::testing::AssertionFailure()
           << name << ": " << differing << " pixels differ (" << expected->width() << "x"
           << expected->height() << " stored, " << actual.width() << "x" << actual.height()
           << " drawn); see " << dir << "/" << stem << "-{expected,actual,diff}.png";
}

} // namespace test
