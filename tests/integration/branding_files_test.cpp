// launcher-sim as a process: the branding files that a run leaves beside the module.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/run_process.h"

namespace branding_files_test {

using itest::run_process;
using itest::TempDir;

// 16777215 and 3901618, little-endian: the shipped text and background colours.
const std::string SHIPPED_COLORS("\xff\xff\xff\x00\xb2\x88\x3b\x00", 8);

// Takes the arguments by value, so the caller's list stays as it was. The program goes in front,
// and the key event at 500 and the 20 second limit go behind. Each test thus passes just the
// options in which it differs.
itest::ProcessResult run_sim(std::vector<std::string> args) {
    args.insert(args.begin(), LAUNCHER_SIM);
    args.insert(args.end(), {"--at", "500:rsk", "--timeout", "20"});
    return run_process(args);
}

// Without --res the run has no cfg of the test's, so the colours come from the launcher itself,
// while no banner or logo file is made up for lack of one.
TEST(BrandingFiles, AnEmptyCardGetsTheShippedColours) {
    TempDir card;
    auto result = run_sim({"--drive", "E=" + card.path()});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(itest::read_file(card / "mre/vesksm.color"), SHIPPED_COLORS);
    EXPECT_FALSE(std::filesystem::exists(card / "mre/vesksm.banner"));
    EXPECT_FALSE(std::filesystem::exists(card / "mre/vesksm.blogo"));
    EXPECT_TRUE(std::filesystem::is_directory(card / "mre/common"));
}

// The cfg gives the same two colours as the shipped ones, so the colour check tells where the file
// went. That the cfg was read shows in the banner text and in the directory name.
TEST(BrandingFiles, ADirectoryPerBuildHoldsTheColoursAndTheBanner) {
    TempDir card;
    TempDir res;
    itest::write_file(res / "cfg", "<url>http://localhost/vesk/ASInit?Building=abc</url>\r\n"
                                   "<unify res>true</unify res>\r\n"
                                   "<fcolor>16777215</fcolor>\r\n<bcolor>3901618</bcolor>\r\n"
                                   "<banner>Store</banner>\r\n");
    auto result = run_sim({"--drive", "E=" + card.path(), "--res", res.path()});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(itest::read_file(card / "mre/vesk(3072851848)/vesksm.color"), SHIPPED_COLORS);
    EXPECT_EQ(itest::read_file(card / "mre/vesk(3072851848)/vesksm.banner"), "Store");
    EXPECT_FALSE(std::filesystem::exists(card / "mre/vesksm.color"));
}

// With C as the one drive given, the same colour file is expected under its mre directory.
TEST(BrandingFiles, WithoutACardTheFilesGoToThePhone) {
    TempDir phone;
    auto result = run_sim({"--drive", "C=" + phone.path()});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(itest::read_file(phone / "mre/vesksm.color"), SHIPPED_COLORS);
}

} // namespace branding_files_test
