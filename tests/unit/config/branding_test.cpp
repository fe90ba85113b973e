// The branding files beside the module and the splash logo.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/branding.h"
#include "config/launcher_config.h"
#include "platform/vm_platform.h"
#include "support/drive_folders.h"
#include "support/test_host.h"

namespace branding_test {

using Lines = std::vector<std::string>;
using test::DriveFolders;

// 16777215 and 3901618, little-endian.
const std::string SHIPPED_COLORS("\xff\xff\xff\x00\xb2\x88\x3b\x00", 8);

// The tests load a configuration, run export_branding or load_logo, and then compare the files
// that appear under mre on the card. The order matters because colours, banner and directory come
// from the loaded configuration.
class Branding : public ::testing::Test {
  protected:
    Branding() : host(folders.profile()) { host.start(); }

    // Points the host's resource directory at a folder whose "cfg" holds text, so the load_config
    // at the end reads it. A test that calls load_config directly gets the shipped configuration
    // instead.
    void load_cfg(const std::string &text) {
        DriveFolders::write(folders.res / "cfg", text);
        host.rt().res_dir = folders.res;
        load_config();
    }
    // An empty optional means that the file does not exist, which is how the tests tell "not
    // written" from "written empty".
    std::optional<std::string> mre_file(const std::string &name) const {
        return DriveFolders::read(folders.card / "mre" / name);
    }
    // The bytes of a built-in resource.
    static std::string resource(const char *name) {
        // The bytes are copied and the block is freed, so that calling this does not disturb a
        // count of live heap blocks.
        int32_t size = 0;
        uint8_t *data = vm_load_resource(name, &size);
        std::string bytes(reinterpret_cast<const char *>(data), static_cast<size_t>(size));
        vm_free(data);
        return bytes;
    }

    // Declared before host because the constructor passes folders.profile() to it; members are
    // built in this order and destroyed in reverse.
    DriveFolders folders;
    test::TestHost host;
};

TEST_F(Branding, ShippedConfigurationWritesOnlyTheColours) {
    load_config();
    export_branding();
    EXPECT_EQ(mre_file("vesksm.color"), SHIPPED_COLORS);
    EXPECT_FALSE(mre_file("vesksm.banner"));
    EXPECT_FALSE(mre_file("vesksm.blogo"));
    EXPECT_FALSE(mre_file("vesksm.logo"));
    EXPECT_TRUE(std::filesystem::is_directory(folders.card / "mre" / "common"));
    // One open for the colour file shows that the banner and the images were not even tried.
    EXPECT_EQ(host.events("file_open").size(), 1u);
}

TEST_F(Branding, AnExistingColourFileIsKept) {
    DriveFolders::write(folders.card / "mre" / "vesksm.color", "older");
    load_config();
    export_branding();
    EXPECT_EQ(mre_file("vesksm.color"), "older");
    EXPECT_TRUE(host.events("file_open").empty());
}

TEST_F(Branding, BannerAndSmallImageAreWrittenAtEveryStart) {
    // The old banner is 15 characters and the new one 11, so a write that did not truncate would
    // leave "nner" at the end.
    DriveFolders::write(folders.card / "mre" / "vesksm.banner", "an older banner");
    load_cfg("<banner>Hello store</banner><blogo>true</blogo>");
    // Counted after the configuration is loaded, so its own heap values are in both numbers.
    uint64_t live_before = host.rt().heap.live_blocks();
    export_branding();
    EXPECT_EQ(mre_file("vesksm.color"), std::string(8, '\0')); // no colours configured
    EXPECT_EQ(mre_file("vesksm.banner"), "Hello store");
    EXPECT_EQ(mre_file("vesksm.blogo"), resource("pic.gif"));
    // The build directory is kept for the run; the image was freed after writing.
    EXPECT_EQ(host.rt().heap.live_blocks(), live_before + 1);
}

TEST_F(Branding, AnEmptyBannerLeavesTheOldOne) {
    DriveFolders::write(folders.card / "mre" / "vesksm.banner", "an older banner");
    load_cfg("<banner></banner>");
    export_branding();
    EXPECT_EQ(mre_file("vesksm.banner"), "an older banner");
}

TEST_F(Branding, ADirectoryPerBuildHoldsTheFiles) {
    // The "unify res" key moves the files into a folder of their own. The shipped configuration
    // has a build name too, but without this key its files lie directly in mre.
    load_cfg("<url>http://h/ASInit?Building=abc</url><unify res>true</unify res>"
             "<fcolor>1</fcolor><bcolor>2</bcolor>");
    export_branding();
    load_logo();
    const std::filesystem::path dir = folders.card / "mre" / "vesk(3072851848)";
    // The text colour comes first, then the background, each as four little-endian bytes: 1
    // becomes 01 00 00 00.
    EXPECT_EQ(DriveFolders::read(dir / "vesksm.color"), std::string("\x01\0\0\0\x02\0\0\0", 8));
    EXPECT_EQ(DriveFolders::read(dir / "vesksm.logo"), resource("logo"));
    EXPECT_FALSE(mre_file("vesksm.color"));
}

TEST_F(Branding, TheLogoIsLoadedAndWrittenOnce) {
    load_config();
    export_branding();
    host.clear_log();
    const std::string logo_bytes = resource("logo");
    vm_graphic_imgprop expected = {0, 0};
    vm_graphic_get_img_property_ex(reinterpret_cast<const uint8_t *>(logo_bytes.data()),
                                   static_cast<int32_t>(logo_bytes.size()), &expected);
    // Taken after resource() made its own load, so the final count of one more belongs to
    // load_logo alone.
    size_t loads_before = host.events("resource").size();

    LogoImage *logo = load_logo();
    ASSERT_NE(logo, nullptr);
    ASSERT_NE(logo->data, nullptr);
    EXPECT_EQ(logo->size, static_cast<int32_t>(logo_bytes.size()));
    // Without this check a picture that could not be measured would leave 0 on both sides and the
    // comparisons below would pass.
    EXPECT_GT(expected.width, 0);
    EXPECT_EQ(logo->width, expected.width);
    EXPECT_EQ(logo->height, expected.height);
    EXPECT_EQ(mre_file("vesksm.logo"), logo_bytes);
    EXPECT_EQ(host.messages(), Lines({"res size : " + std::to_string(logo_bytes.size())}));

    host.clear_log();
    size_t writes = host.events("file_open").size();
    EXPECT_EQ(load_logo(), logo);
    EXPECT_EQ(host.messages(), Lines({"logo loaded"}));
    EXPECT_EQ(host.events("file_open").size(), writes);
    EXPECT_EQ(host.events("resource").size(), loads_before + 1);
}

TEST_F(Branding, ALogoThatCannotBeLoadedIsTriedAgain) {
    load_config();
    export_branding();
    host.clear_log();
    // load_config has already used this operation, so removing it is not enough: the remembered
    // lookup must be dropped as well.
    host.ops().remove("vm_load_resource");
    vm_platform_forget_ops();
    LogoImage *logo = load_logo();
    // A failed load still returns the record; callers have to look at data, not at the returned
    // pointer.
    EXPECT_EQ(logo->data, nullptr);
    EXPECT_EQ(logo->size, 0);
    EXPECT_FALSE(mre_file("vesksm.logo"));
    EXPECT_EQ(host.messages(), Lines({"res size : 0"}));

    host::install_host_ops(host.ops());
    vm_platform_forget_ops();
    // The failure was not remembered as a finished load, so the restored operation is asked again
    // and the file is written.
    EXPECT_NE(load_logo()->data, nullptr);
    EXPECT_TRUE(mre_file("vesksm.logo"));
}

} // namespace branding_test
