// The host's file service: drive paths, modes, rename, free space, card state.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fs/drive_paths.h"
#include "platform/vm_platform.h"
#include "support/drive_folders.h"
#include "support/test_host.h"
#include "support/ucs2.h"

namespace file_service_test {

namespace stdfs = std::filesystem;
using test::DriveFolders;
using test::wide;

// Each test gets its own folders and a started host, with drive E on root/card and drive C on
// root/phone, so results can be checked from both sides: through the platform calls and in the
// folders.
class FileService : public ::testing::Test {
  protected:
    // The test's name is part of the folder name, so tests running side by side do not share a
    // drive. root is initialised before host, whose profile needs it.
    FileService()
        : root(stdfs::temp_directory_path() /
               ("fs-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name())),
          host(make_profile(root)) {
        host.start();
    }
    ~FileService() override { stdfs::remove_all(root); }

    // Static, because it runs while the host is still being built from its result. It clears the
    // root first, so files left by a run that was cut short cannot change a test.
    static host::Profile make_profile(const stdfs::path &root) {
        stdfs::remove_all(root);
        stdfs::create_directories(root / "card");
        stdfs::create_directories(root / "phone");
        host::Profile profile;
        profile.drive_e = (root / "card").string();
        profile.drive_c = (root / "phone").string();
        return profile;
    }

    int32_t open(const std::string &path, uint32_t mode) {
        return vm_file_open(wide(path).data(), mode, 1);
    }
    // Returns the number of bytes written, not the call's own result: a refused write shows as 0
    // here even where vm_file_write itself returns -1. Tests that need that result call it
    // directly.
    int32_t write(int32_t handle, const std::string &data) {
        uint32_t written = 0;
        vm_file_write(handle, data.data(), static_cast<uint32_t>(data.size()), &written);
        return static_cast<int32_t>(written);
    }

    stdfs::path root;
    test::TestHost host;
};

TEST_F(FileService, RefusesEveryPathThatCouldLeaveADrive) {
    // The list covers dot and dot-dot parts, doubled and forward slashes, paths without a drive or
    // without its backslash, drives that have no folder, the empty path, a control character, and
    // the characters ':' and '*'.
    const char *refused[] = {
        "E:\\..\\escape", "E:\\mre\\..\\..\\x",
        "E:\\.\\x",       "E:\\mre\\.",
        "E:\\a\\\\b",     "E:\\a/b",
        "/etc/passwd",    "E:mre",
        "mre\\x",         "Q:\\x",
        "D:\\x",          "",
        "E:\\a\x01z",     "E:\\a:b",
        "E:\\a*",
    };
    for (const char *path : refused) {
        // The creating mode is used so that a path wrongly let through would leave something
        // behind.
        EXPECT_EQ(open(path, VM_MODE_CREATE_ALWAYS_WRITE), -1) << path;
        EXPECT_EQ(vm_file_mkdir(wide(path).data()), -1) << path;
    }
    // The card lies directly under root, so E:\..\escape would end up exactly here if the dots
    // were followed.
    EXPECT_FALSE(stdfs::exists(root / "escape"));
    EXPECT_EQ(vm_file_open(nullptr, VM_MODE_READ, 1), -1);
    // A NUL ends a UCS-2 path: what follows is never seen.
    std::vector<vm_wchar> with_nul = wide("E:\\ok");
    for (char c : std::string("\\..\\..\\x")) {
        with_nul.push_back(static_cast<vm_wchar>(c)); // after the terminator
    }
    with_nul.push_back(0);
    // The vector holds E:\ok, its terminator and then a climbing tail. Had the tail been read, the
    // path would be refused for its dots; instead the open works and creates card/ok.
    int32_t h = vm_file_open(with_nul.data(), VM_MODE_CREATE_ALWAYS_WRITE, 1);
    EXPECT_GT(h, 0);
    vm_file_close(h);
    EXPECT_TRUE(stdfs::exists(root / "card/ok"));
    // Over-long paths are refused, not cut.
    EXPECT_EQ(open("E:\\" + std::string(600, 'a'), VM_MODE_CREATE_ALWAYS_WRITE), -1);
}

// Mapping is worked out from the path's text and does not need the target to exist: mre is on
// neither drive here. Only the drive letter is shown in lower case; the names after it keep their
// spelling.
TEST_F(FileService, MapsDrivesCaseInsensitivelyAndAllowsATrailingBackslash) {
    const host::Profile &p = host.rt().profile;
    EXPECT_EQ(host::fs::map_path(p, std::string_view("e:\\mre\\x"))->host_path(),
              root / "card/mre/x");
    EXPECT_EQ(host::fs::map_path(p, std::string_view("C:\\mre\\"))->host_path(),
              root / "phone/mre");
    EXPECT_EQ(host::fs::map_path(p, std::string_view("E:\\"))->host_path(), root / "card");
}

TEST_F(FileService, ModesCreateAppendAndRead) {
    ASSERT_EQ(vm_file_mkdir(wide("E:\\mre").data()), 0);
    EXPECT_EQ(vm_file_mkdir(wide("E:\\mre").data()), -1); // there already

    int32_t h = open("E:\\mre\\f.bin", VM_MODE_CREATE_ALWAYS_WRITE);
    ASSERT_GT(h, 0);
    EXPECT_EQ(write(h, "hello"), 5);
    EXPECT_EQ(vm_file_commit(h), 0);
    vm_file_close(h);

    // Append starts at the end of the existing file, so the 5 bytes of "hello" stay and 6 more
    // follow, which gives the 11 checked below.
    h = open("E:\\mre\\f.bin", VM_MODE_APPEND);
    EXPECT_EQ(write(h, " world"), 6);
    vm_file_close(h);
    EXPECT_EQ(DriveFolders::read(root / "card/mre/f.bin"), "hello world");

    h = open("E:\\mre\\f.bin", VM_MODE_READ);
    uint32_t size = 0;
    EXPECT_EQ(vm_file_getfilesize(h, &size), 0);
    EXPECT_EQ(size, 11u);
    EXPECT_EQ(write(h, "x"), 0); // read mode does not write
    char buffer[8] = {};
    uint32_t got = 0;
    // Offset 6 is the first byte after "hello ", so the five bytes read from there are "world".
    EXPECT_EQ(vm_file_seek(h, 6, VM_FILE_BEGIN), 0);
    EXPECT_EQ(vm_file_read(h, buffer, 5, &got), 5);
    EXPECT_EQ(std::string(buffer, got), "world");
    vm_file_close(h);

    // Create anew empties the file.
    h = open("E:\\mre\\f.bin", VM_MODE_CREATE_ALWAYS_WRITE);
    vm_file_close(h);
    // The open alone empties the file; nothing was written through the new handle.
    EXPECT_EQ(stdfs::file_size(root / "card/mre/f.bin"), 0u);

    EXPECT_EQ(open("E:\\mre\\missing", VM_MODE_READ), -1);
    EXPECT_EQ(open("E:\\mre", VM_MODE_READ), -1); // a folder is no file
    EXPECT_EQ(open("E:\\mre\\f.bin", 2), -1);     // no such mode
    // Every handle was closed, and the three failed opens before this line left none behind.
    EXPECT_EQ(host.rt().files.open_count(), 0u);
}

// Unlike the POSIX rename, which replaces an existing target, this one fails, so a caller that
// wants to replace a file has to delete the target first. The steps below go through exactly that
// order.
TEST_F(FileService, RenameIsRefusedWhileTheTargetExists) {
    std::ofstream(root / "card/a") << "A";
    std::ofstream(root / "card/b") << "B";
    EXPECT_EQ(vm_file_rename(wide("E:\\a").data(), wide("E:\\b").data()), -1);
    EXPECT_EQ(DriveFolders::read(root / "card/b"), "B");
    EXPECT_EQ(vm_file_delete(wide("E:\\b").data()), 0);
    EXPECT_EQ(vm_file_delete(wide("E:\\b").data()), -1);
    EXPECT_EQ(vm_file_rename(wide("E:\\a").data(), wide("E:\\b").data()), 0);
    EXPECT_EQ(DriveFolders::read(root / "card/b"), "A");
    EXPECT_FALSE(stdfs::exists(root / "card/a"));
    EXPECT_EQ(vm_file_rename(wide("E:\\b").data(), wide("E:\\..\\b").data()), -1);

    // Three renames were called but two events exist: the one refused because the target was there
    // is recorded, and the one whose target path is not valid is turned away without an event. The
    // second event is therefore the rename that worked.
    auto renames = host.events("file_rename");
    ASSERT_EQ(renames.size(), 2u);
    EXPECT_EQ(renames[1]["from"], "E:\\a");
    EXPECT_EQ(renames[1]["done"], true);
}

TEST_F(FileService, TraceRecordsWritesDeletesAndFolders) {
    int32_t h = open("C:\\x", VM_MODE_CREATE_ALWAYS_WRITE);
    vm_file_close(h);
    // The same file opened for reading, to show that the count of one below comes from the
    // creating open alone.
    vm_file_close(open("C:\\x", VM_MODE_READ));
    vm_file_mkdir(wide("C:\\d").data());
    vm_file_delete(wide("C:\\x").data());
    ASSERT_EQ(host.events("file_open").size(), 1u); // reads are not traced
    EXPECT_EQ(host.events("file_open")[0]["path"], "C:\\x");
    EXPECT_EQ(host.events("mkdir").at(0)["path"], "C:\\d");
    EXPECT_EQ(host.events("file_delete").at(0)["found"], true);
}

// The inputs are the same texts that --at takes, set for times 10 and 20. Each advance moves the
// clock on by 10, so the first brings the card out and the second brings it back.
TEST_F(FileService, CardComesAndGoes) {
    EXPECT_EQ(vm_get_removeable_driver(), 'E');
    EXPECT_EQ(vm_get_system_driver(), 'C');
    host.rt().inputs.schedule(10, "card-out", nullptr);
    host.rt().inputs.schedule(20, "card-in", nullptr);
    host.advance(10);
    // With the card out there is no removable drive to name, so the answer is -1 and not a letter;
    // the phone's own drive is unaffected.
    EXPECT_EQ(vm_get_removeable_driver(), -1);
    EXPECT_EQ(open("E:\\f", VM_MODE_CREATE_ALWAYS_WRITE), -1);
    EXPECT_EQ(vm_get_system_driver(), 'C');
    host.advance(10);
    EXPECT_EQ(vm_get_removeable_driver(), 'E');
    int32_t h = open("E:\\f", VM_MODE_CREATE_ALWAYS_WRITE);
    EXPECT_GT(h, 0);
    vm_file_close(h);
}

// A handle belongs to the card as it was when the file was opened. Putting the card back makes the
// drive usable again but does not revive old handles; the file has to be opened anew.
TEST_F(FileService, APulledCardTakesItsOpenFilesWithItEvenOnceItIsBack) {
    int32_t written = open("E:\\w", VM_MODE_CREATE_ALWAYS_WRITE);
    ASSERT_EQ(write(written, "before"), 6);
    int32_t phone = open("C:\\p", VM_MODE_CREATE_ALWAYS_WRITE);
    vm_file_close(open("E:\\r", VM_MODE_CREATE_ALWAYS_WRITE));
    int32_t read = open("E:\\r", VM_MODE_READ);
    host.rt().inputs.schedule(10, "card-out", nullptr);
    host.rt().inputs.schedule(20, "card-in", nullptr);
    // One step runs through both inputs, so the card is already back when the old handles are
    // tried, and what fails is the handles and not the drive.
    host.advance(20);
    // The count of bytes written is 0, and the commit, size, read and seek calls below each answer
    // -1.
    EXPECT_EQ(write(written, "after"), 0);
    EXPECT_EQ(vm_file_commit(written), -1);
    uint32_t size = 99;
    EXPECT_EQ(vm_file_getfilesize(read, &size), -1);
    char byte = 0;
    uint32_t got = 0;
    EXPECT_EQ(vm_file_read(read, &byte, 1, &got), -1);
    EXPECT_EQ(vm_file_seek(written, 0, VM_FILE_BEGIN), -1);
    EXPECT_EQ(write(phone, "phone"), 5) << "the phone's own drive stays";
    // Handles that died with the card are still closed like others.
    vm_file_close(written);
    vm_file_close(read);
    vm_file_close(phone);
    // What was written before the card went is kept, and the failed write added nothing to it.
    EXPECT_EQ(DriveFolders::read(root / "card/w"), "before");
    int32_t again = open("E:\\w", VM_MODE_APPEND);
    EXPECT_EQ(write(again, "+"), 1) << "a file opened once the card is back works";
    vm_file_close(again);
    EXPECT_EQ(DriveFolders::read(root / "card/w"), "before+");
}

TEST_F(FileService, FreeSpaceFromTheProfileOrTheFileSystem) {
    const auto e = wide("E"), c = wide("C"), both = wide("EC"), q = wide("Q");
    // With no figure in the profile the answer comes from the real file system under the folder,
    // so the test can only ask for more than 0.
    EXPECT_GT(vm_get_disk_free_space(e.data()), 0u);
    host.rt().profile.storage_free_e = 307199;
    // 2^40 has 32 zero bits at its lower end, so cutting it to 32 bits would report a full drive;
    // it must be capped instead.
    host.rt().profile.storage_free_c = int64_t{1} << 40; // more than 32 bits can say
    EXPECT_EQ(vm_get_disk_free_space(e.data()), 307199u);
    // At most a phone's signed size, so no log line shows a negative figure.
    EXPECT_EQ(vm_get_disk_free_space(c.data()), 0x7FFFFFFFu);
    // 2^31 fits an unsigned 32-bit number but is one more than the largest signed one, so it is
    // the smallest size that the cap changes.
    host.rt().profile.storage_free_c = int64_t{1} << 31;
    EXPECT_EQ(vm_get_disk_free_space(c.data()), 0x7FFFFFFFu);
    // The text must be one drive letter: two letters, or a letter without a drive, give 0.
    EXPECT_EQ(vm_get_disk_free_space(both.data()), 0u);
    EXPECT_EQ(vm_get_disk_free_space(q.data()), 0u);
    // The absent card wins over the figure of 307199 still set for it.
    host.rt().profile.card_present = false;
    EXPECT_EQ(vm_get_disk_free_space(e.data()), 0u);
}

// A drive smaller than its folder: its files take at most its size, writes past it come up
// short as on a full card, and what a delete gives back can be written again.
TEST_F(FileService, ADriveOfAGivenSizeFillsUpLikeAFullCard) {
    const auto e = wide("E");
    // Written straight into the folder, not through the drive. It counts all the same: 1000 bytes
    // of size less 600 used leaves 400.
    DriveFolders::write(root / "card/filler", std::string(600, 'f'));
    host.rt().profile.storage_size_e = 1000;
    EXPECT_EQ(vm_get_disk_free_space(e.data()), 400u);
    int32_t handle = open("E:\\w", VM_MODE_CREATE_ALWAYS_WRITE);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(write(handle, std::string(300, 'a')), 300);
    // 300 of the 400 bytes are taken, so 100 of these 300 fit. A partial write is no error; the
    // caller has to compare the count with what it asked for.
    EXPECT_EQ(write(handle, std::string(300, 'b')), 100) << "only the room left";
    // Starts at 7 so that the 0 below shows the call itself reset the count when it failed.
    uint32_t written = 7;
    EXPECT_EQ(vm_file_write(handle, "c", 1, &written), -1) << "the card is full";
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(vm_get_disk_free_space(e.data()), 0u);
    stdfs::remove(root / "card/filler"); // room made
    // The space is worked out from what is in the folder now: 1000 less the 400 bytes of E:\w is
    // 600. The handle that met the full card goes on working.
    EXPECT_EQ(vm_get_disk_free_space(e.data()), 600u);
    EXPECT_EQ(write(handle, "c"), 1);
    vm_file_close(handle);
    EXPECT_EQ(DriveFolders::read(root / "card/w"),
              std::string(300, 'a') + std::string(100, 'b') + "c");
    // The fixed figure takes precedence over the one derived from the drive's size, which would be
    // 1000 less 401, or 599.
    host.rt().profile.storage_free_e = 5; // a free space of the profile's is what is reported
    EXPECT_EQ(vm_get_disk_free_space(e.data()), 5u);
    int32_t phone = open("C:\\w", VM_MODE_CREATE_ALWAYS_WRITE);
    EXPECT_EQ(write(phone, std::string(2000, 'p')), 2000) << "drive C has no size of its own";
    vm_file_close(phone);
}

// A read-only drive reads as before and refuses every change, as a locked card does.
TEST_F(FileService, AReadOnlyDriveRefusesEveryChange) {
    DriveFolders::write(root / "card/kept", "kept");
    stdfs::create_directories(root / "card/dir");
    // Set after the host has started and in force at the next call, so the kept file can be put in
    // place first.
    host.rt().profile.storage_read_only_e = true;
    for (uint32_t mode : {VM_MODE_CREATE_ALWAYS_WRITE, VM_MODE_APPEND}) {
        EXPECT_EQ(open("E:\\kept", mode), -1) << mode;
    }
    // Delete, rename and new folder change the drive without opening a file for writing, so each
    // needs the refusal as well as the opens above.
    EXPECT_EQ(vm_file_delete(wide("E:\\kept").data()), -1);
    EXPECT_EQ(vm_file_rename(wide("E:\\kept").data(), wide("E:\\moved").data()), -1);
    EXPECT_EQ(vm_file_mkdir(wide("E:\\new").data()), -1);
    EXPECT_EQ(vm_file_rename(wide("C:\\x").data(), wide("E:\\x").data()), -1);
    int32_t read = open("E:\\kept", VM_MODE_READ);
    EXPECT_GE(read, 0);
    vm_file_close(read);
    EXPECT_EQ(DriveFolders::read(root / "card/kept"), "kept");
    EXPECT_FALSE(stdfs::exists(root / "card/new"));
    auto refused = host.events("file_refused");
    ASSERT_FALSE(refused.empty());
    // The trace names the read-only drive as the reason, which the plain -1 does not tell the
    // caller.
    EXPECT_EQ(refused.front()["why"], "the drive is read-only");
    int32_t phone = open("C:\\w", VM_MODE_CREATE_ALWAYS_WRITE);
    EXPECT_GE(phone, 0) << "drive C is not read-only";
    vm_file_close(phone);
}

// Built without the folders that the class above sets in its profile, so neither drive letter has
// anything to map to. Both drive queries answer -1, and a full path to C: is refused rather than
// placed somewhere by default.
TEST(FileServiceDrives, NoFoldersMeansNoDrives) {
    test::TestHost host;
    host.start();
    EXPECT_EQ(vm_get_removeable_driver(), -1);
    EXPECT_EQ(vm_get_system_driver(), -1);
    const auto path = wide("C:\\x");
    EXPECT_EQ(vm_file_open(path.data(), VM_MODE_CREATE_ALWAYS_WRITE, 1), -1);
}

} // namespace file_service_test
