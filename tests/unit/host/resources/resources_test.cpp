// The launcher's resources: built in from res/, replaced file by file from a folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/vm_platform.h"
#include "resources/resource_overrides.h"
#include "support/test_host.h"

namespace resources_test {

std::string load(const char *name, int32_t *size_out = nullptr) {
    int32_t size = -1;
    uint8_t *data = vm_load_resource(name, &size);
    if (size_out != nullptr) {
        *size_out = size;
    }
    if (data == nullptr) {
        return "<none>";
    }
    std::string text(reinterpret_cast<char *>(data), static_cast<size_t>(size));
    vm_free(data);
    return text;
}

TEST(Resources, ShippedConfigurationIsBuiltIn) {
    test::TestHost host;
    host.start();
    std::string cfg = load("cfg");
    EXPECT_EQ(cfg.rfind("<url>http://", 0), 0u);
    EXPECT_NE(cfg.find("\r\n<fcolor>16777215</fcolor>\r\n<bcolor>3901618</bcolor>\r\n"),
              std::string::npos);
    // The closing line is 20 characters and its CR LF two more, hence 22.
    EXPECT_EQ(cfg.substr(cfg.size() - 22), "<tcard>false</tcard>\r\n");
    EXPECT_EQ(cfg.find("<exit>"), std::string::npos) << "no key that nothing reads";
    // load() has freed its buffer, so anything still live here would be a leak from starting the
    // host or from loading.
    EXPECT_EQ(host.rt().heap.live_bytes(), 0u);
}

TEST(Resources, FolderReplacesSomeFilesAndOthersStayBuiltIn) {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "res-override-test";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "cfg") << "<warn h>50</warn h>";
    test::TestHost host;
    host.rt().res_dir = dir;
    host.start();
    EXPECT_EQ(load("cfg"), "<warn h>50</warn h>");
    // A second load has to work after the first buffer was freed.
    EXPECT_NE(load("cfg"), "<none>");
    int32_t size = 0;
    EXPECT_NE(load("logo", &size), "<none>");
    EXPECT_GT(size, 0);
    std::filesystem::remove_all(dir);
}

TEST(Resources, AnOverrideThatCannotBeUsedIsNoResourceRatherThanTheBuiltIn) {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "res-unusable-test";
    // Clears what a broken-off earlier run may have left; a plain file named "cfg" would make
    // create_directories fail.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "cfg"); // a folder, not a file
    std::ofstream(dir / "logo").close();
    // One byte over the limit is the smallest size that must be refused. Resizing sets it without
    // writing any content.
    std::filesystem::resize_file(dir / "logo", host::res::kMaxResourceSize + 1);
    std::string error;
    EXPECT_FALSE(host::res::check_overrides(dir, &error));
    EXPECT_FALSE(error.empty());
    test::TestHost host;
    host.rt().res_dir = dir;
    host.start();
    EXPECT_EQ(load("cfg"), "<none>");
    EXPECT_EQ(load("logo"), "<none>");
    auto events = host.events("resource");
    // Each refused load leaves one event, in the order of the loads: cfg first, then logo. The
    // assertion ends the test before a missing event could be indexed.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_NE(events[0]["error"].get<std::string>().find("a folder"), std::string::npos);
    EXPECT_NE(events[1]["error"].get<std::string>().find("larger than"), std::string::npos);
    std::filesystem::remove_all(dir);
}

TEST(Resources, MissingOrPathLikeNamesGiveNullAndZeroSize) {
    test::TestHost host;
    host.start();
    for (const char *name : {"nothing", "", "../cfg", "res/cfg", ".", ".."}) {
        // load() itself starts from -1, so a 0 can only have been written by vm_load_resource; the
        // 7 shows that load() passed it on.
        int32_t size = 7;
        EXPECT_EQ(load(name, &size), "<none>") << name;
        EXPECT_EQ(size, 0) << name;
    }
    EXPECT_EQ(vm_load_resource(nullptr, nullptr), nullptr);
}

} // namespace resources_test
