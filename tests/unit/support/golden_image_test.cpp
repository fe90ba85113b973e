// The stored-image check itself: an update never keeps a frame from a failing test.
#include "support/golden_image.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace golden_image_test {

TEST(GoldenImageDeathTest, AnUpdateStoresNothingOnceTheTestHasFailed) {
    const std::string name = "golden-update-refusal-probe.png";
    const std::filesystem::path stored = std::filesystem::path(TEST_FIXTURES_DIR) / "golden" / name;
    std::filesystem::remove(stored);
    // In a child process, so the failure it needs stays there.
    EXPECT_EXIT(
        {
            ::setenv("UPDATE_GOLDEN", "1", 1);
            ADD_FAILURE() << "a failure before the frame";
            ::testing::AssertionResult result =
                test::matches_golden(host::gfx::Canvas(4, 4, 0), name);
            std::fprintf(stderr, "%s\n", result.message());
            std::_Exit(result ? 0 : 3);
        },
        ::testing::ExitedWithCode(3), "not stored: the test failed before this frame");
    EXPECT_FALSE(std::filesystem::exists(stored));
    std::filesystem::remove(stored);
}

} // namespace golden_image_test
