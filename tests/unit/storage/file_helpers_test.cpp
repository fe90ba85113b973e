// Writing whole files, presence, replacing; the common module and the module check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "module_check/module_acceptance.h"
#include "platform/vm_platform.h"
#include "storage/file_helpers.h"
#include "storage/storage_paths.h"
#include "support/drive_folders.h"
#include "support/signed_module.h"
#include "support/test_host.h"
#include "support/ucs2.h"

namespace file_helpers_test {

using Lines = std::vector<std::string>;
using test::DriveFolders;

using test::narrow;

// Each test gets its own folders and a started host whose drive E is the card folder, so what the
// code writes to E:\mre\x.bin can be read back directly as card/mre/x.bin. The destructor runs
// after the test body and fails the test if the code under test left a file handle open.
class FileHelpers : public ::testing::Test {
  protected:
    FileHelpers() : host(folders.profile()) { host.start(); }
    ~FileHelpers() override {
        EXPECT_EQ(host.rt().files.open_count(), 0u) << "a file was left open";
    }

    std::filesystem::path on_card(const std::string &relative) const {
        return folders.card / relative;
    }
    // The count covers opens for writing only: a check that just reads files adds no file_open
    // event.
    size_t files_opened_for_writing() const { return host.events("file_open").size(); }

    // Declared before host because members are built in this order and the host's profile is made
    // from the folder paths. Destruction runs the other way round, so the host is gone before the
    // folders are removed.
    DriveFolders folders;
    test::TestHost host;
};

// The old content is longer than the new one, so a write that did not cut the file would leave the
// old tail behind "new". The second content begins with a zero byte, so a length measured as for a
// C string would come out as 0 instead of 3.
TEST_F(FileHelpers, WriteFileCreatesOrReplacesTheWholeFile) {
    DriveFolders::write(on_card("mre/x.bin"), "an older and longer content");
    EXPECT_EQ(write_file("E:\\mre\\x.bin", "new", 3), 1);
    EXPECT_EQ(DriveFolders::read(on_card("mre/x.bin")), "new");
    EXPECT_EQ(write_file("E:\\mre\\y.bin", "\0\1\2", 3), 1);
    // The length is given because a std::string made from the bare literal would end at its first
    // zero byte and be empty.
    EXPECT_EQ(DriveFolders::read(on_card("mre/y.bin")), std::string("\0\1\2", 3));
    EXPECT_TRUE(host.messages().empty());
}

// A zero or negative length, a null buffer and a null path are refused before the file is opened.
// The order matters, since opening it for a fresh write could already lose the old content; that
// is why the opens are counted as well as the content compared.
TEST_F(FileHelpers, WriteFileRefusesNothingToWriteAndLeavesTheFile) {
    DriveFolders::write(on_card("mre/x.bin"), "kept");
    EXPECT_EQ(write_file("E:\\mre\\x.bin", "data", 0), 0);
    EXPECT_EQ(write_file("E:\\mre\\x.bin", "data", -1), 0);
    EXPECT_EQ(write_file("E:\\mre\\x.bin", nullptr, 4), 0);
    EXPECT_EQ(write_file(nullptr, "data", 4), 0);
    EXPECT_EQ(DriveFolders::read(on_card("mre/x.bin")), "kept");
    EXPECT_EQ(files_opened_for_writing(), 0u);
    EXPECT_TRUE(host.messages().empty());
}

// write_file does not create the missing folder: it gives 0 and logs one line that names the path.
TEST_F(FileHelpers, WriteFileLogsAFileItCannotOpen) {
    EXPECT_EQ(write_file("E:\\missing\\x.bin", "data", 4), 0);
    EXPECT_EQ(host.messages(), Lines({"fails to open file E:\\missing\\x.bin"}));
}

// Calls of the scripted file service, in order.
Lines g_file_calls;

// The two helpers read handle 0 differently. write_file takes it as an open file and goes on to
// write, commit and close, while file_exists answers 0 for it but still closes the handle. The
// lambdas capture nothing and so record their calls in the global list.
TEST_F(FileHelpers, AHandleOfZeroIsOpenForWritingButNotForPresence) {
    HOST_OP(host.ops(), vm_file_open, [](const vm_wchar *path, uint32_t mode, uint32_t binary) {
        g_file_calls.push_back("open " + narrow(path) + " " + std::to_string(mode) + " " +
                               std::to_string(binary));
        return int32_t{0};
    });
    HOST_OP(host.ops(), vm_file_write,
            [](int32_t handle, const void *, uint32_t length, uint32_t *) -> int32_t {
                g_file_calls.push_back("write " + std::to_string(handle) + " " +
                                       std::to_string(length));
                // The count behind the last parameter is not filled in, so write_file's result of
                // 1 cannot come from that count having been set to 5.
                return static_cast<int32_t>(length);
            });
    HOST_OP(host.ops(), vm_file_commit, [](int32_t handle) -> int32_t {
        g_file_calls.push_back("commit " + std::to_string(handle));
        return 0;
    });
    HOST_OP(host.ops(), vm_file_close,
            [](int32_t handle) { g_file_calls.push_back("close " + std::to_string(handle)); });
    // Follows each change to the table of host operations in these tests. Keep the two together,
    // or calls may still go to functions that were looked up before the change.
    vm_platform_forget_ops();

    EXPECT_EQ(write_file("E:\\a", "12345", 5), 1);
    EXPECT_EQ(g_file_calls, Lines({"open E:\\a 4 1", "write 0 5", "commit 0", "close 0"}));
    g_file_calls.clear();
    EXPECT_EQ(file_exists("E:\\a"), 0);
    EXPECT_EQ(g_file_calls, Lines({"open E:\\a 1 1", "close 0"})); // closed all the same
}

TEST_F(FileHelpers, FileExists) {
    DriveFolders::write(on_card("mre/there"), "x");
    EXPECT_EQ(file_exists("E:\\mre\\there"), 1);
    EXPECT_EQ(file_exists("E:\\mre\\absent"), 0);
    EXPECT_EQ(file_exists("E:\\mre"), 0); // a directory is no file
    EXPECT_EQ(file_exists(nullptr), 0);
}

// Both files exist at the start, so the target has to go before the rename can take its name. A
// null on either side gives -1 and must not delete anything: the last content check would catch a
// target removed before the null source was noticed.
TEST_F(FileHelpers, ReplaceFileDeletesTheTargetThenRenames) {
    DriveFolders::write(on_card("mre/vesksm.tmp"), "new module");
    DriveFolders::write(on_card("mre/vesksm.vsm"), "old module");
    EXPECT_EQ(replace_file("E:\\mre\\vesksm.tmp", "E:\\mre\\vesksm.vsm"), 0);
    EXPECT_EQ(DriveFolders::read(on_card("mre/vesksm.vsm")), "new module");
    EXPECT_FALSE(DriveFolders::read(on_card("mre/vesksm.tmp")));
    EXPECT_EQ(replace_file(nullptr, "E:\\mre\\vesksm.vsm"), -1);
    EXPECT_EQ(replace_file("E:\\mre\\vesksm.vsm", nullptr), -1);
    EXPECT_EQ(DriveFolders::read(on_card("mre/vesksm.vsm")), "new module");
    EXPECT_EQ(host.messages(),
              Lines({"vm_file_rename:0", "vm_file_rename:-1", "vm_file_rename:-1"}));
}

// The result is 0 here and also after a successful install, so it does not tell the two apart. The
// content and the missing delete and rename events show that nothing was touched.
TEST_F(FileHelpers, WithoutACommonModuleNothingChanges) {
    DriveFolders::write(on_card("mre/vesksm.vsm"), "module");
    EXPECT_EQ(install_common_module(), 0);
    EXPECT_EQ(DriveFolders::read(on_card("mre/vesksm.vsm")), "module");
    EXPECT_TRUE(host.events("file_delete").empty());
    EXPECT_TRUE(host.events("file_rename").empty());
}

// What the scripted vm_get_vm_tag answers and what it was asked.
int32_t g_tag_result = 1;
Lines g_tag_calls;

// A platform that accepts every module file, and the store's key as the "sm.pub" resource.
class SignedModules : public FileHelpers {
  protected:
    SignedModules() : signer(test::signed_module::make_signer(7, 0x40)) {
        DriveFolders::write(folders.res / "sm.pub", test::signed_module::public_key_text(signer));
        // The check loads "sm.pub" from this folder, so the file written above decides which key
        // counts as the store's.
        host.rt().res_dir = folders.res;
        // These globals outlive a test, so each one starts again with a platform that accepts the
        // file and with no recorded calls.
        g_tag_result = 1;
        g_tag_calls.clear();
        HOST_OP(host.ops(), vm_get_vm_tag,
                [](const vm_wchar *path, int32_t tag, void *buffer, int32_t *size) -> int32_t {
                    g_tag_calls.push_back(narrow(path) + " " + std::to_string(tag) + " " +
                                          (buffer == nullptr ? "null" : "buffer") + " " +
                                          (size == nullptr ? "null" : "size"));
                    return g_tag_result;
                });
        vm_platform_forget_ops();
    }
    std::string signed_file(const std::string &payload) const {
        return test::signed_module::module_file(payload,
                                                test::signed_module::good_text(signer, payload));
    }
    test::signed_module::Signer signer;
};

// The two files are both signed and differ in payload, so comparing bytes tells which one is in
// place. The common file is moved, not copied, and is gone afterwards. The rename is the only
// message: a module without a version records none.
TEST_F(SignedModules, AValidCommonModuleTakesTheModulesPlace) {
    std::string common = signed_file("common module");
    DriveFolders::write(on_card("mre/vesksm.vsm"), signed_file("module"));
    DriveFolders::write(on_card("mre/common/vesksm.vsm"), common);
    EXPECT_EQ(install_common_module(), 0); // the rename's result
    EXPECT_EQ(DriveFolders::read(on_card("mre/vesksm.vsm")), common);
    EXPECT_FALSE(DriveFolders::read(on_card("mre/common/vesksm.vsm")));
    EXPECT_EQ(host.messages(), Lines({"vm_file_rename:0"}));
}

// A refusal by the signature is final, so the common file is deleted and the module in place is
// left alone. The reason is the same for tag results 1 and -4, which shows that the signature is
// judged before the platform is asked.
TEST_F(SignedModules, ACommonModuleTheSignatureRefusesIsDeletedAndTheModuleStays) {
    std::string module = signed_file("module");
    DriveFolders::write(on_card("mre/vesksm.vsm"), module);
    for (int32_t tag : {1, -4}) { // whatever the platform says
        g_tag_result = tag;
        struct Broken {
            std::string bytes;
            const char *reason;
        };
        // The second file has the first payload byte changed from "c" to "C" after signing, so its
        // block still parses and only the signature fails.
        for (const Broken &broken : {Broken{"unsigned common module", "no signature block"},
                                     Broken{signed_file("common module").replace(0, 1, "C"),
                                            "signature does not verify"}}) {
            host.clear_log();
            DriveFolders::write(on_card("mre/common/vesksm.vsm"), broken.bytes);
            EXPECT_EQ(install_common_module(), 0);
            EXPECT_EQ(DriveFolders::read(on_card("mre/vesksm.vsm")), module);
            EXPECT_FALSE(DriveFolders::read(on_card("mre/common/vesksm.vsm")));
            EXPECT_EQ(host.messages(),
                      Lines({std::string("E:\\mre\\common\\vesksm.vsm refused: ") + broken.reason,
                             "common vsm is invalid, delete file"}));
        }
    }
}

// How each check that cannot be made is made to fail.
int32_t failing_read(int32_t, void *, uint32_t, uint32_t *) {
    return -1;
}
int32_t failing_seek(int32_t, int32_t, int32_t) {
    return -1;
}
int32_t failing_size(int32_t, uint32_t *) {
    return -1;
}
// "sm.pub" does not load, as when the heap has no room for it.
uint8_t *no_key(const char *, int32_t *size) {
    *size = 0;
    return nullptr;
}

// These failures say nothing final about the file, so the common module has to stay, unlike one
// with a bad signature; deleting it would lose a good module to a passing fault. Each case sets
// one fault, checks that both files are unchanged, then lifts the fault and installs the same
// file.
TEST_F(SignedModules, ACommonModuleThatCannotBeCheckedNowStaysForTheNextCheck) {
    struct Case {
        const char *what;
        // A plain function pointer, so a step cannot capture anything; the tag case sets its
        // result through the global g_tag_result.
        void (*fail)(host::OpTable &);
        const char *reason; // what the refusal's line says
    };
    const Case cases[] = {
        {"a failed read", [](host::OpTable &ops) { HOST_OP(ops, vm_file_read, failing_read); },
         "file read failed"},
        {"a failed seek", [](host::OpTable &ops) { HOST_OP(ops, vm_file_seek, failing_seek); },
         "file read failed"},
        {"a failed size",
         [](host::OpTable &ops) { HOST_OP(ops, vm_file_getfilesize, failing_size); },
         "file read failed"},
        {"a platform tag error", [](host::OpTable &) { g_tag_result = -3; },
         "the platform does not take it (tag 5 gives -3)"},
        {"no key resource", [](host::OpTable &ops) { HOST_OP(ops, vm_load_resource, no_key); },
         "no public key"},
    };
    const std::string module = signed_file("module");
    const std::string common = signed_file("common module");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Both files are written again for each case because the case before ended with the common
        // module moved over the module.
        DriveFolders::write(on_card("mre/vesksm.vsm"), module);
        DriveFolders::write(on_card("mre/common/vesksm.vsm"), common);
        host.clear_log();
        c.fail(host.ops());
        vm_platform_forget_ops();
        EXPECT_EQ(install_common_module(), 0);
        EXPECT_EQ(DriveFolders::read(on_card("mre/vesksm.vsm")), module);
        EXPECT_EQ(DriveFolders::read(on_card("mre/common/vesksm.vsm")), common);
        EXPECT_EQ(host.messages(),
                  Lines({std::string("E:\\mre\\common\\vesksm.vsm refused: ") + c.reason}));

        // Once the check can be made, the same common module is installed.
        host::install_host_ops(host.ops());
        g_tag_result = 1;
        // Putting the host's own operations back also replaces the scripted tag answer, so it is
        // set once more before the check is repeated.
        HOST_OP(
            host.ops(), vm_get_vm_tag,
            [](const vm_wchar *, int32_t, void *, int32_t *) -> int32_t { return g_tag_result; });
        vm_platform_forget_ops();
        EXPECT_EQ(install_common_module(), 0);
        EXPECT_EQ(DriveFolders::read(on_card("mre/vesksm.vsm")), common);
    }
}

// Just the value 1 counts as acceptance. The result 2 is refused like 0 and -1, so a plain test
// for non-zero or for positive would be wrong.
TEST_F(SignedModules, OnlyATagResultOfOneAndAGoodSignatureMakeAModuleValid) {
    DriveFolders::write(on_card("mre/vesksm.vsm"), signed_file("module"));
    for (int32_t result : {1, 0, -1, 2}) {
        g_tag_result = result;
        EXPECT_EQ(is_valid_module("E:\\mre\\vesksm.vsm"), result == 1 ? 1 : 0) << result;
    }
    // Each of the four checks asks the platform once, for tag 5, with a null buffer and a place
    // for the size; Lines(4, text) is four copies of that line.
    EXPECT_EQ(g_tag_calls, Lines(4, "E:\\mre\\vesksm.vsm 5 null size"));
    EXPECT_EQ(
        host.messages(),
        Lines({"E:\\mre\\vesksm.vsm refused: the platform does not take it (tag 5 gives 0)",
               "E:\\mre\\vesksm.vsm refused: the platform does not take it (tag 5 gives -1)",
               "E:\\mre\\vesksm.vsm refused: the platform does not take it (tag 5 gives 2)"}));
}

TEST_F(SignedModules, AcceptedByThePlatformButUnsignedIsInvalidAndSaysWhy) {
    g_tag_result = 1;
    DriveFolders::write(on_card("mre/vesksm.vsm"), "module without signature");
    EXPECT_EQ(is_valid_module("E:\\mre\\vesksm.vsm"), 0);
    EXPECT_EQ(host.messages(), Lines({"E:\\mre\\vesksm.vsm refused: no signature block"}));
}

// A file that cannot be opened is logged as such and not as refused. A null path is invalid too
// but logs nothing, so two calls leave one line.
TEST_F(FileHelpers, AMissingModuleIsInvalidAndLogged) {
    EXPECT_EQ(is_valid_module("E:\\mre\\vesksm.vsm"), 0);
    EXPECT_EQ(is_valid_module(nullptr), 0);
    EXPECT_EQ(host.messages(), Lines({"fails to open file E:\\mre\\vesksm.vsm"}));
}

} // namespace file_helpers_test
