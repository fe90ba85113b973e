// Drive confinement by the kernel: symlinks inside a drive, pointing out of it or back in,
// hard links, and FIFOs and devices on it are refused by every file operation that would
// read or write through them, the module loader and the application starter, with the kernel's
// resolver and with the walk that stands in for it on kernels without openat2.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "fs/drive_access.h"
#include "modules/module_loader.h"
#include "platform/vm_platform.h"
#include "support/drive_folders.h"
#include "support/test_host.h"
#include "support/ucs2.h"

namespace drive_confinement_test {

namespace stdfs = std::filesystem;
using host::fs::Resolver;
using test::DriveFolders;
using test::wide;

// mkdtemp writes the chosen name over the X's in place, which is why it gets the string's own
// buffer and why pattern is the finished path afterwards. A failure is recorded but does not stop
// the caller.
stdfs::path fresh_folder() {
    std::string pattern = (stdfs::temp_directory_path() / "confine-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp";
    }
    return pattern;
}

// The folder outside is a sibling of the card under one root, so a link on the card can lead out
// of the drive while both stay on one file system, which hard links need. One remove_all then
// clears both.
host::Profile card_at(const stdfs::path &root) {
    stdfs::create_directories(root / "card");
    stdfs::create_directories(root / "outside");
    host::Profile profile;
    profile.drive_e = (root / "card").string();
    return profile;
}

// Every TEST_P below runs once for each resolver given at the end, so both must give the same
// results and the same refusal reasons.
class DriveConfinement : public ::testing::TestWithParam<Resolver> {
  protected:
    // The member initialisers make the folders first and then build the host on them. The resolver
    // is forced before start, so the host already runs with the one under test.
    DriveConfinement() : root(fresh_folder()), host(card_at(root)) {
        host::fs::force_resolver(GetParam());
        host.start();
    }
    // The forced resolver outlives the object, so it has to be cleared here; otherwise the next
    // test, and the check of the default choice at the end, would see it. remove_all deletes
    // symlinks themselves and does not follow them.
    ~DriveConfinement() override {
        host::fs::force_resolver(std::nullopt);
        stdfs::remove_all(root);
    }

    // Gives a handle above 0, or -1 when the open is refused. The widened path is a temporary that
    // lives until the end of the call's full expression, which is long enough for the pointer
    // passed.
    int32_t open(const std::string &path, uint32_t mode) {
        return vm_file_open(wide(path).data(), mode, 1);
    }
    int32_t remove(const std::string &path) { return vm_file_delete(wide(path).data()); }
    int32_t mkdir(const std::string &path) { return vm_file_mkdir(wide(path).data()); }
    int32_t rename(const std::string &from, const std::string &to) {
        return vm_file_rename(wide(from).data(), wide(to).data());
    }
    // Every write, read, delete, rename and folder the launcher might try under E:\mre.
    void expect_nothing_reaches(const std::string &dir) {
        // An existing name and a new one are both tried in each mode: the first would show a read,
        // an overwrite or an append outside, the second a file created there.
        for (uint32_t mode : {VM_MODE_CREATE_ALWAYS_WRITE, VM_MODE_APPEND, VM_MODE_READ}) {
            EXPECT_EQ(open(dir + "\\victim", mode), -1) << dir << " mode " << mode;
            EXPECT_EQ(open(dir + "\\new", mode), -1) << dir << " mode " << mode;
        }
        EXPECT_EQ(mkdir(dir + "\\common"), -1) << dir;
        EXPECT_EQ(remove(dir + "\\victim"), -1) << dir;
        EXPECT_EQ(rename(dir + "\\victim", "E:\\taken"), -1) << dir;
        // The other direction: this would carry a file out of the drive. E:\mine has to exist
        // beforehand, so that the refusal cannot be put down to a missing source.
        EXPECT_EQ(rename("E:\\mine", dir + "\\mine"), -1) << dir;
    }
    // The reasons from the trace in the order they were recorded, one entry for each refusal;
    // empty if nothing was refused.
    std::vector<std::string> refusals() {
        std::vector<std::string> why;
        for (const auto &event : host.events("file_refused")) {
            why.push_back(event["why"]);
        }
        return why;
    }

    // root must stay declared before host, because members are initialised in this order and the
    // host's profile is made from root.
    stdfs::path root;
    test::TestHost host;
};

TEST_P(DriveConfinement, ASymlinkedFolderLeadsNowhere) {
    DriveFolders::write(root / "outside/victim", "keep");
    DriveFolders::write(root / "card/mine", "mine");
    stdfs::create_directory_symlink(root / "outside", root / "card/mre");
    stdfs::create_directory_symlink("mre", root / "card/inside"); // back in: refused as well
    stdfs::create_directories(root / "card/deep");
    stdfs::create_directory_symlink(root / "outside", root / "card/deep/mre");
    // Three ways to meet a link: directly on the drive, through a second link with a relative
    // target, and below a real folder.
    for (const char *dir : {"E:\\mre", "E:\\inside", "E:\\deep\\mre"}) {
        expect_nothing_reaches(dir);
    }
    // The results are read through the host's own file system, not through the drive, so they show
    // what really happened to the files.
    EXPECT_EQ(DriveFolders::read(root / "outside/victim"), "keep");
    EXPECT_EQ(DriveFolders::read(root / "card/mine"), "mine");
    EXPECT_EQ(stdfs::directory_iterator(root / "outside")->path().filename(), "victim");
    EXPECT_FALSE(stdfs::exists(root / "outside/new"));
    EXPECT_FALSE(stdfs::exists(root / "outside/common"));
    // Without this check the loop below would pass on an empty list.
    ASSERT_FALSE(refusals().empty());
    for (const std::string &why : refusals()) {
        EXPECT_EQ(why, "a symlink on the way");
    }
    // A refused open must not leave an entry behind in the table of open files.
    EXPECT_EQ(host.rt().files.open_count(), 0u);
}

TEST_P(DriveConfinement, ASymlinkedFileIsNeitherReadNorWrittenNorDeleted) {
    DriveFolders::write(root / "outside/target", "outside");
    DriveFolders::write(root / "card/real", "inside");
    stdfs::create_symlink(root / "outside/target", root / "card/out");
    stdfs::create_symlink("real", root / "card/in");
    // A link to nothing matters for the writing modes: an open that followed it would create the
    // missing file outside the card, which is checked for below.
    stdfs::create_symlink(root / "outside/absent", root / "card/dangling");
    for (const char *link : {"E:\\out", "E:\\in", "E:\\dangling"}) {
        for (uint32_t mode : {VM_MODE_CREATE_ALWAYS_WRITE, VM_MODE_APPEND, VM_MODE_READ}) {
            EXPECT_EQ(open(link, mode), -1) << link << " mode " << mode;
        }
        EXPECT_EQ(remove(link), -1) << link;
        EXPECT_EQ(rename(link, "E:\\moved"), -1) << link;
        EXPECT_EQ(mkdir(link), -1) << link;
    }
    EXPECT_EQ(DriveFolders::read(root / "outside/target"), "outside");
    EXPECT_EQ(DriveFolders::read(root / "card/real"), "inside");
    EXPECT_FALSE(stdfs::exists(root / "outside/absent"));
    // The delete must not take the link away either: it is refused, not applied to the name.
    EXPECT_TRUE(stdfs::is_symlink(root / "card/out"));
    EXPECT_FALSE(stdfs::exists(root / "card/moved"));
}

TEST_P(DriveConfinement, AFifoIsRefusedWithoutWaitingForAWriter) {
    // ASSERT, because without the FIFO the opens below would create or miss a plain file and prove
    // nothing.
    ASSERT_EQ(::mkfifo((root / "card/fifo").c_str(), 0644), 0);
    // Each of these would wait forever for the other end if the open blocked.
    for (uint32_t mode : {VM_MODE_READ, VM_MODE_CREATE_ALWAYS_WRITE, VM_MODE_APPEND}) {
        EXPECT_EQ(open("E:\\fifo", mode), -1) << mode;
    }
    EXPECT_EQ(remove("E:\\fifo"), -1);
    EXPECT_EQ(rename("E:\\fifo", "E:\\moved"), -1);
    EXPECT_TRUE(stdfs::is_fifo(root / "card/fifo"));
    for (const std::string &why : refusals()) {
        EXPECT_EQ(why, "not a regular file");
    }
    // Three opens, one delete and one rename: each attempt records exactly one refusal.
    EXPECT_EQ(refusals().size(), 5u);
}

TEST_P(DriveConfinement, ADeviceNodeIsRefused) {
    // The null device's numbers; making a device node needs root.
    if (::mknod((root / "card/null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
        // Without the right to make device nodes there is nothing to try, so the test is reported
        // as skipped rather than passed.
        GTEST_SKIP() << "cannot make a device node here";
    }
    for (uint32_t mode : {VM_MODE_READ, VM_MODE_CREATE_ALWAYS_WRITE, VM_MODE_APPEND}) {
        EXPECT_EQ(open("E:\\null", mode), -1) << mode;
    }
    EXPECT_EQ(remove("E:\\null"), -1);
    // Three opens and one delete make the four refusals.
    EXPECT_EQ(refusals(), std::vector<std::string>(4, "not a regular file"));
}

// A hard link is no symlink, so resolving the path cannot reveal it; the file's number of links
// does. That number belongs to the file and not to a name, so the name that was there first is
// refused as well.
TEST_P(DriveConfinement, AHardLinkIsNeitherReadNorWrittenNorLoadedButItsNameCanGo) {
    DriveFolders::write(root / "outside/secret", "outside");
    stdfs::create_hard_link(root / "outside/secret", root / "card/linked");
    DriveFolders::write(root / "card/mine", "inside");
    stdfs::create_hard_link(root / "card/mine", root / "card/twin"); // both inside: refused too
    // E:\mine was made as a plain file, but since twin was added it has two links, and so it is in
    // the list.
    for (const char *link : {"E:\\linked", "E:\\twin", "E:\\mine"}) {
        for (uint32_t mode : {VM_MODE_CREATE_ALWAYS_WRITE, VM_MODE_APPEND, VM_MODE_READ}) {
            EXPECT_EQ(open(link, mode), -1) << link << " mode " << mode;
        }
    }
    // The first mode tried is the one that empties a file, so a check made only after truncating
    // would have lost the text.
    EXPECT_EQ(DriveFolders::read(root / "outside/secret"), "outside") << "not even truncated";
    EXPECT_EQ(DriveFolders::read(root / "card/mine"), "inside");

    namespace hm = host::modules;
    // The module loader takes its path as plain chars, unlike the file calls and the starter. It
    // reports no file to the caller and puts the real reason into its own trace event.
    EXPECT_EQ(vm_sm_load("E:\\linked"), hm::kErrNoFile);
    EXPECT_EQ(host.events("sm_load").back()["error"], "a file with more than one link");
    auto start_app = reinterpret_cast<vm_start_app_fn>(vm_platform_lookup("vm_start_app"));
    ASSERT_NE(start_app, nullptr);
    EXPECT_EQ(start_app(wide("E:\\linked").data(), 0, 0), -2);
    // Three names in three modes make nine. The module load and the application start add no
    // file_refused event of their own.
    EXPECT_EQ(refusals(), std::vector<std::string>(9, "a file with more than one link"));

    // Deleting the card's name takes nothing from the other; a file left with one name is a
    // plain file again.
    EXPECT_EQ(remove("E:\\linked"), 0);
    EXPECT_EQ(DriveFolders::read(root / "outside/secret"), "outside");
    EXPECT_EQ(remove("E:\\twin"), 0);
    // With twin gone the file's link count is back from 2 to 1, so it opens again.
    int32_t h = open("E:\\mine", VM_MODE_READ);
    EXPECT_GT(h, 0);
    vm_file_close(h);
}

// The counterpart to the refusals: ordinary work on the drive has to succeed with both resolvers,
// or the tests above would also pass on a drive that refuses everything.
TEST_P(DriveConfinement, PlainFilesAndFoldersStillWork) {
    ASSERT_EQ(mkdir("E:\\mre"), 0);
    ASSERT_EQ(mkdir("E:\\mre\\common"), 0);
    int32_t h = open("E:\\mre\\common\\f", VM_MODE_CREATE_ALWAYS_WRITE);
    ASSERT_GT(h, 0);
    uint32_t written = 0;
    EXPECT_EQ(vm_file_write(h, "abc", 3, &written), 3);
    vm_file_close(h);
    // The target lies in another folder of the same drive, so this moves the file as well as
    // renaming it.
    EXPECT_EQ(rename("E:\\mre\\common\\f", "E:\\mre\\g"), 0);
    EXPECT_EQ(rename("E:\\mre\\common", "E:\\mre\\shared"), 0); // folders rename too
    h = open("E:\\mre\\g", VM_MODE_READ);
    ASSERT_GT(h, 0);
    vm_file_close(h);
    EXPECT_EQ(open("E:\\mre", VM_MODE_READ), -1); // a folder is no file
    EXPECT_EQ(remove("E:\\mre\\shared"), -1);     // nor is it deleted as one
    EXPECT_EQ(remove("E:\\mre\\g"), 0);
    // The drive's root can be neither opened as a file nor made as a folder.
    EXPECT_EQ(open("E:\\", VM_MODE_READ), -1);
    EXPECT_EQ(mkdir("E:\\"), -1);
    // The failures above are ordinary ones, a folder where a file is wanted, and leave no
    // file_refused event; that event is kept for the confinement rules.
    EXPECT_TRUE(refusals().empty());
    EXPECT_TRUE(stdfs::is_directory(root / "card/mre/shared"));
}

// Each loader meets the drive by its own route, so each is tried with a file behind a linked
// folder and with a FIFO; the starter also gets a linked file.
TEST_P(DriveConfinement, ModulesAndAppsAreNotTakenFromOutsideOrFromAFifo) {
    DriveFolders::write(root / "outside/vesksm.vsm", "HSMD, but never read");
    DriveFolders::write(root / "outside/game.vxp", "app");
    stdfs::create_directory_symlink(root / "outside", root / "card/mre");
    stdfs::create_directories(root / "card/apps");
    stdfs::create_symlink(root / "outside/game.vxp", root / "card/apps/game.vxp");
    ASSERT_EQ(::mkfifo((root / "card/apps/module.vsm").c_str(), 0644), 0);

    namespace hm = host::modules;
    EXPECT_EQ(vm_sm_load("E:\\mre\\vesksm.vsm"), hm::kErrNoFile);
    EXPECT_EQ(host.events("sm_load").back()["error"], "a symlink on the way");
    EXPECT_EQ(vm_sm_load("E:\\apps\\module.vsm"), hm::kErrNoFile);
    EXPECT_EQ(host.events("sm_load").back()["error"], "not a regular file");
    int32_t size = 0;
    // Reading a tag opens the module as well, so it must refuse the same two paths with the same
    // result as loading.
    EXPECT_EQ(vm_get_vm_tag(wide("E:\\mre\\vesksm.vsm").data(), 5, nullptr, &size), hm::kErrNoFile);
    EXPECT_EQ(vm_get_vm_tag(wide("E:\\apps\\module.vsm").data(), 5, nullptr, &size),
              hm::kErrNoFile);

    auto start_app = reinterpret_cast<vm_start_app_fn>(vm_platform_lookup("vm_start_app"));
    ASSERT_NE(start_app, nullptr);
    EXPECT_EQ(start_app(wide("E:\\mre\\game.vxp").data(), 0, 0), -2);
    EXPECT_EQ(start_app(wide("E:\\apps\\game.vxp").data(), 0, 0), -2);
    EXPECT_EQ(start_app(wide("E:\\apps\\module.vsm").data(), 0, 0), -2);
    DriveFolders::write(root / "card/apps/real.vxp", "app");
    // A plain file with the same content as the linked game starts, so the -2 results above come
    // from how the file was reached and not from what is in it.
    EXPECT_EQ(start_app(wide("E:\\apps\\real.vxp").data(), 0, 0), 0);
}

// The last argument gives the two runs the readable names Kernel and Walk in place of numbers.
INSTANTIATE_TEST_SUITE_P(Resolvers, DriveConfinement,
                         ::testing::Values(Resolver::kernel, Resolver::walk),
                         [](const ::testing::TestParamInfo<Resolver> &param) {
                             return param.param == Resolver::kernel ? "Kernel" : "Walk";
                         });

TEST(DriveResolver, TheKernelsIsUsedWhereItHasOpenat2) {
    // Kernels from 5.6 on have openat2; the walk is for older ones only.
    long fd = ::syscall(SYS_openat2, AT_FDCWD, ".", nullptr, 0);
    // The call passes no open_how and a size of 0, so a kernel that knows openat2 rejects the
    // arguments. ENOSYS is the answer that means the call is missing; other errors prove it is
    // there.
    bool has_openat2 = fd >= 0 || errno != ENOSYS;
    // This sees the host's own choice because each parameterised test clears its forced resolver
    // when it ends.
    EXPECT_EQ(host::fs::resolver(), has_openat2 ? Resolver::kernel : Resolver::walk);
}

} // namespace drive_confinement_test
