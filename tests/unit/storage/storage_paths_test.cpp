// The drive, the build directory, the fixed paths, the build hash and directory creation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/vm_platform.h"
#include "storage/storage_paths.h"
#include "support/drive_folders.h"
#include "support/test_host.h"
#include "support/ucs2.h"

namespace storage_paths_test {

using Lines = std::vector<std::string>;

using test::narrow;

// Every path given to vm_file_mkdir, in order.
Lines g_mkdirs;

class StoragePaths : public ::testing::Test {
  protected:
    StoragePaths() : host(folders.profile()) { host.start(); }

    // The replacement answers 0 without touching the drive, so every directory seems to be
    // created. It captures nothing and can reach only the global list, which is cleared here
    // first.
    void record_mkdirs() {
        g_mkdirs.clear();
        HOST_OP(host.ops(), vm_file_mkdir, [](const vm_wchar *path) -> int32_t {
            g_mkdirs.push_back(narrow(path));
            return 0;
        });
        // Function pointers already looked up would bypass the replacement, so they are dropped
        // and looked up again.
        vm_platform_forget_ops();
    }

    test::DriveFolders folders;
    test::TestHost host;
    StoragePath made; // where a test has a path written
};

TEST_F(StoragePaths, OneDirectoryForEveryBuildKeepsEverythingInTheMreDirectory) {
    storage_set_build(0, "abc");
    EXPECT_EQ(get_drive(), 'E');
    EXPECT_STREQ(get_module_path(&made), "E:\\mre\\vesksm.vsm");
    EXPECT_STREQ(get_build_path("vesksm.color", &made), "E:\\mre\\vesksm.color");
    EXPECT_STREQ(get_temp_path(), "E:\\mre\\vesksm.tmp");
    EXPECT_STREQ(get_common_module_path(), "E:\\mre\\common\\vesksm.vsm");
}

TEST_F(StoragePaths, ADirectoryPerBuildHoldsTheModuleButNotTheDownload) {
    storage_set_build(1, "abc");
    EXPECT_STREQ(get_module_path(&made), "E:\\mre\\vesk(3072851848)\\vesksm.vsm");
    EXPECT_STREQ(get_build_path("vesksm.color", &made), "E:\\mre\\vesk(3072851848)\\vesksm.color");
    EXPECT_STREQ(get_temp_path(), "E:\\mre\\vesksm.tmp");
    EXPECT_STREQ(get_common_module_path(), "E:\\mre\\common\\vesksm.vsm");
}

TEST_F(StoragePaths, TheBuildDirectoryIsFixedAtItsFirstUse) {
    EXPECT_STREQ(get_module_path(&made), "E:\\mre\\vesksm.vsm");
    storage_set_build(1, "abc");
    EXPECT_STREQ(get_module_path(&made), "E:\\mre\\vesksm.vsm");
}

// A path is its caller's: the paths made after it, into other buffers, leave it as it was.
TEST_F(StoragePaths, APathStaysAsItWasWhenTheNextOneIsMade) {
    StoragePath first;
    StoragePath module;
    EXPECT_EQ(get_build_path("a", &first), first.text);
    EXPECT_EQ(get_module_path(&module), module.text);
    get_build_path("vesksm.ver", &made);
    EXPECT_STREQ(first.text, "E:\\mre\\a");
    EXPECT_STREQ(module.text, "E:\\mre\\vesksm.vsm");
    EXPECT_STREQ(made.text, "E:\\mre\\vesksm.ver");
}

TEST_F(StoragePaths, AnExhaustedHeapFixesNoBuildDirectory) {
    HOST_OP(host.ops(), vm_malloc, [](uint32_t) -> void * { return nullptr; });
    vm_platform_forget_ops();
    EXPECT_STREQ(get_module_path(&made), "");
    host::install_host_ops(host.ops());
    vm_platform_forget_ops();
    EXPECT_STREQ(get_module_path(&made), "E:\\mre\\vesksm.vsm");
}

TEST_F(StoragePaths, BuildHash) {
    struct Case {
        const char *text;
        uint32_t hash;
    };
    const Case cases[] = {
        {"", 2863311530u},
        {"a", 178956959u},
        {"ab", 2701072470u},
        {"abc", 3072851848u},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(build_hash(c.text), c.hash) << '"' << c.text << '"';
    }
    // Bytes above 0x7F count as unsigned: a different hash from their signed reading.
    EXPECT_NE(build_hash("\xff"), build_hash("\x7f"));
}

// Each backslash after the drive's root ends one directory to create, outermost first. A trailing
// backslash therefore makes the last name a directory too, as with "vesk(1)", while the text after
// the last backslash is taken as a file name. The root itself is not created, and a null path does
// nothing.
TEST_F(StoragePaths, MakeParentDirsCreatesEveryDirectoryButTheFileName) {
    record_mkdirs();
    struct Case {
        const char *path;
        Lines made;
    };
    const Case cases[] = {
        {"E:\\mre\\common\\vesksm.vsm", {"E:\\mre", "E:\\mre\\common"}},
        {"E:\\mre\\vesksm.vsm", {"E:\\mre"}},
        {"E:\\mre\\vesk(1)\\", {"E:\\mre", "E:\\mre\\vesk(1)"}},
        {"E:\\vesksm.vsm", {}},
        {"E:\\", {}},
        {"E:", {}},
        {"", {}},
    };
    for (const Case &c : cases) {
        g_mkdirs.clear();
        make_parent_dirs(c.path);
        EXPECT_EQ(g_mkdirs, c.made) << c.path;
    }
    g_mkdirs.clear();
    make_parent_dirs(nullptr);
    EXPECT_TRUE(g_mkdirs.empty());
}

TEST_F(StoragePaths, CreateStorageDirsMakesTheTreeAndLogsTheMreDirectory) {
    storage_set_build(1, "abc");
    host.clear_log();
    EXPECT_EQ(create_storage_dirs(), 0);
    EXPECT_TRUE(std::filesystem::is_directory(folders.card / "mre" / "vesk(3072851848)"));
    EXPECT_TRUE(std::filesystem::is_directory(folders.card / "mre" / "common"));
    // An ASSERT, because the next line indexes the first log entry.
    ASSERT_EQ(host.messages(), Lines({"mkdir:E:\\mre 0"}));
    EXPECT_NE(host.raw_log()[0].find("\t4\t"), std::string::npos) << host.raw_log()[0];

    // A second run finds the directories there: the result says so, nothing else changes.
    host.clear_log();
    EXPECT_LT(create_storage_dirs(), 0);
    EXPECT_EQ(host.messages(), Lines({"mkdir:E:\\mre -1"}));

    // The recorder shows the order of the calls: the mre directory, then the parents of the
    // module's path, then those of the common module's path. "E:\\mre" comes three times because
    // existing directories are not skipped.
    record_mkdirs();
    create_storage_dirs();
    EXPECT_EQ(g_mkdirs, Lines({"E:\\mre", "E:\\mre", "E:\\mre\\vesk(3072851848)", "E:\\mre",
                               "E:\\mre\\common"}));
}

TEST_F(StoragePaths, TheDriveStaysForTheRunWhileTheCardComesAndGoes) {
    EXPECT_EQ(get_drive(), 'E');
    host.rt().profile.card_present = false;
    // The platform no longer reports a card, so the 'E' on the next line can only be the
    // remembered answer.
    EXPECT_EQ(vm_get_removeable_driver(), -1);
    EXPECT_EQ(get_drive(), 'E');
    EXPECT_STREQ(get_temp_path(), "E:\\mre\\vesksm.tmp");
}

TEST(StorageDrive, WithoutACardThePhoneDriveIsKeptWhenOneIsInsertedLater) {
    test::DriveFolders folders;
    host::Profile profile = folders.profile();
    profile.card_present = false;
    test::TestHost host(profile);
    host.start();
    EXPECT_EQ(get_drive(), 'C');
    StoragePath made;
    EXPECT_STREQ(get_module_path(&made), "C:\\mre\\vesksm.vsm");
    host.rt().profile.card_present = true;
    EXPECT_EQ(vm_get_removeable_driver(), 'E');
    EXPECT_EQ(get_drive(), 'C');
    EXPECT_STREQ(get_module_path(&made), "C:\\mre\\vesksm.vsm");
    EXPECT_STREQ(get_common_module_path(), "C:\\mre\\common\\vesksm.vsm");
}

TEST(StorageDrive, WithoutAnyDriveNoPathIsFixedUntilOneAppears) {
    test::DriveFolders folders;
    host::Profile profile; // no drive folders at all
    test::TestHost host(profile);
    host.start();
    EXPECT_LT(get_drive(), 0);
    StoragePath made;
    EXPECT_STREQ(get_module_path(&made), "");
    EXPECT_STREQ(get_temp_path(), "");
    EXPECT_STREQ(get_common_module_path(), "");

    host.rt().profile.drive_c = folders.phone.string();
    EXPECT_EQ(get_drive(), 'C');
    EXPECT_STREQ(get_module_path(&made), "C:\\mre\\vesksm.vsm");
    EXPECT_STREQ(get_temp_path(), "C:\\mre\\vesksm.tmp");
}

} // namespace storage_paths_test
