// A module file on storage that the check refuses says why: one log line with the reason, and
// the last refusal kept for whoever reports the run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "module_check/module_acceptance.h"
#include "module_check/module_refusal.h"
#include "module_check/version_record.h"
#include "support/drive_folders.h"
#include "support/signed_module.h"
#include "support/test_host.h"
#include "support/trusting_host.h"

namespace module_refusal_test {

namespace sm = test::signed_module;
using test::DriveFolders;
using Lines = std::vector<std::string>;

using sm::MODULE_PATH;

// A platform that takes every module file and the store's key as "sm.pub".
class ModuleRefusals : public ::testing::Test {
  protected:
    // The second argument shows up in the key ids: 0x40 gives the bytes 40 to 47, written last
    // byte first as 4746454443424140, and 0x10 gives 1716151413121110. Only signer's key is handed
    // to the host.
    ModuleRefusals()
        : signer(sm::make_signer(7, 0x40)), stranger(sm::make_signer(9, 0x10)),
          host(folders.profile()) {
        test::start_trusting(host, folders, signer);
    }

    // Built in this order: host needs folders, and start_trusting in the constructor body needs
    // folders, signer and host.
    DriveFolders folders;
    sm::Signer signer;
    sm::Signer stranger;
    test::TestHost host;
};

TEST_F(ModuleRefusals, EachRefusalIsOneLineWithItsReasonAndTheLastIsKept) {
    const std::string payload = "store module";
    // Signed over the same payload by the accepted key, so the algorithm is the only ground for
    // refusing it.
    std::string legacy_text = sm::signature_text(sm::sign_fields(signer, payload, false));
    std::string damaged = sm::module_file(payload, sm::good_text(signer, payload));
    // Index 7 of the match is the space after "trusted", so the prefix turns into
    // "trusted_comment: ". The block itself is still found, which is why the result is malformed
    // and not missing.
    damaged[damaged.find("trusted comment: ") + 7] = '_'; // a line without its prefix
    struct Case {
        const char *what;
        std::string file;
        std::string line; // after "E:\mre\vesksm.vsm refused: "
        ModuleRefusalCause cause;
        ModuleSigResult signature;
        const char *signed_by; // the key ids kept
        const char *trusted;
    };
    // signed_by stays empty where no key id could be read from the block. With a malformed version
    // the signature itself was good, so the refusal names no key on either side.
    const Case cases[] = {
        {"unsigned", payload, "no signature block", MODULE_REFUSAL_SIGNATURE, MODULE_SIG_NO_BLOCK,
         "", "4746454443424140"},
        {"another key", sm::module_file(payload, sm::good_text(stranger, payload)),
         "signed by key 1716151413121110, sm.pub holds 4746454443424140", MODULE_REFUSAL_SIGNATURE,
         MODULE_SIG_KEY_ID_MISMATCH, "1716151413121110", "4746454443424140"},
        {"a changed payload", sm::module_file("store modulE", sm::good_text(signer, payload)),
         "signature does not verify", MODULE_REFUSAL_SIGNATURE, MODULE_SIG_BAD_SIGNATURE,
         "4746454443424140", "4746454443424140"},
        {"a damaged block", damaged, "signature block malformed", MODULE_REFUSAL_SIGNATURE,
         MODULE_SIG_BLOCK_MALFORMED, "", "4746454443424140"},
        {"the legacy algorithm", sm::module_file(payload, legacy_text),
         "legacy algorithm Ed refused", MODULE_REFUSAL_SIGNATURE, MODULE_SIG_LEGACY_ALGORITHM,
         "4746454443424140", "4746454443424140"},
        {"a malformed version",
         sm::module_file(payload, sm::text_with_comment(signer, payload, "version=1.4")),
         "its version field is malformed", MODULE_REFUSAL_VERSION_MALFORMED, MODULE_SIG_OK, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case overwrites the same file, so the path is the same in each line and only the
        // reason changes.
        DriveFolders::write(folders.card / "mre/vesksm.vsm", c.file);
        host.clear_log();
        EXPECT_EQ(is_valid_module(MODULE_PATH), 0);
        EXPECT_EQ(host.messages(), Lines({std::string(MODULE_PATH) + " refused: " + c.line}));
        // Asked for again in each round, so a refusal left over from the case before would show as
        // a wrong cause or signature.
        const ModuleRefusal *refusal = module_last_refusal();
        ASSERT_NE(refusal, nullptr);
        EXPECT_STREQ(refusal->path, MODULE_PATH);
        EXPECT_EQ(refusal->cause, c.cause);
        EXPECT_EQ(refusal->signature, c.signature);
        EXPECT_STREQ(refusal->signed_by, c.signed_by);
        EXPECT_STREQ(refusal->trusted, c.trusted);
        char text[MODULE_REFUSAL_TEXT_SIZE];
        module_refusal_text(refusal, text, sizeof text);
        // The text made from the kept refusal is the logged line word for word, so a report and
        // the log agree.
        EXPECT_EQ(text, host.messages().at(0));
    }
    // The count adds up over the loop, one for each is_valid_module call, and clearing the log
    // does not reset it.
    EXPECT_EQ(module_refusal_count(), std::size(cases)) << "each refusal counted";
}

// With a backup key beside the signing key, a module by neither names all three ids, on a
// path as long as the launcher builds.
TEST_F(ModuleRefusals, AForeignModuleNamesEveryKeySmPubHolds) {
    const sm::Signer backup = sm::make_signer(8, 0x60);
    // Two public key texts one after the other; the ids in the refusal follow this order.
    DriveFolders::write(folders.res / "sm.pub",
                        sm::public_key_text(signer) + sm::public_key_text(backup));
    // 4294967295 is the largest 32-bit number, so the folder name has its full ten digits. The
    // line must still hold the whole path and all three ids uncut.
    const std::string path = "E:\\mre\\vesk(4294967295)\\vesksm.ver.new";
    DriveFolders::write(folders.card / "mre/vesk(4294967295)/vesksm.ver.new",
                        sm::module_file("m", sm::good_text(stranger, "m")));
    EXPECT_EQ(is_valid_module(path.c_str()), 0);
    EXPECT_EQ(host.messages(), Lines({path + " refused: signed by key 1716151413121110, sm.pub "
                                             "holds 4746454443424140, 6766656463626160"}));
}

TEST_F(ModuleRefusals, AFileOf2GiBOrMoreIsTooLargeWhateverItsSize) {
    const std::string path = (folders.card / "mre/vesksm.vsm").string();
    // Sparse files: no bytes are written, and the check reads none of them.
    for (uint64_t size : {uint64_t{1} << 31, (uint64_t{1} << 32) - 1, uint64_t{1} << 32,
                          (uint64_t{1} << 32) + 4096, uint64_t{5} << 30}) {
        // In 32 bits some of these look harmless: 2^32 becomes 0, 2^32 + 4096 becomes 4096 and 5
        // GiB becomes 1 GiB. 2^31 is the first size that a signed 32-bit number cannot hold.
        SCOPED_TRACE(size);
        DriveFolders::write(path, "");
        std::filesystem::resize_file(path, size);
        host.clear_log();
        ModuleRelease release;
        EXPECT_EQ(check_module_file(MODULE_PATH, &release), MODULE_CHECK_INVALID)
            << "refused for itself, not a check that could not run";
        EXPECT_EQ(host.messages(), Lines({std::string(MODULE_PATH) + " refused: file too large"}));
        // What the phone is told of the file's size.
        std::vector<vm_wchar> wide_path(MODULE_PATH, MODULE_PATH + sizeof MODULE_PATH);
        // The wide path was copied with sizeof, which counts the terminating zero the platform
        // call needs.
        int32_t handle = vm_file_open(wide_path.data(), VM_MODE_READ, 1);
        ASSERT_GT(handle, 0);
        uint32_t told = 0;
        EXPECT_EQ(vm_file_getfilesize(handle, &told), 0);
        // The size is capped and not wrapped: 2^31 is told as 2147483648, while 2^32 and above are
        // told as 4294967295.
        EXPECT_EQ(told, static_cast<uint32_t>(std::min<uint64_t>(size, UINT32_MAX)));
        vm_file_close(handle);
    }
}

TEST_F(ModuleRefusals, AnOlderModuleKeepsItsOwnLineAndAMissingFileIsNoRefusal) {
    uint8_t record[VERSION_RECORD_SIZE];
    // The record says 5 and the module below says 4; its signature is good, so its age alone
    // refuses it.
    version_record_encode(5, record);
    DriveFolders::write(folders.card / "mre/vesksm.ver",
                        std::string(reinterpret_cast<const char *>(record), sizeof record));
    DriveFolders::write(
        folders.card / "mre/vesksm.vsm",
        sm::module_file("old", sm::text_with_comment(signer, "old", "version=4 store")));
    EXPECT_EQ(is_valid_module(MODULE_PATH), 0);
    // The log has a line without the path for this cause, while the text made from the kept
    // refusal further down has the usual "refused:" form.
    EXPECT_EQ(host.messages(), Lines({"vsm version 4 is older than the recorded 5"}));
    const ModuleRefusal *refusal = module_last_refusal();
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(refusal->cause, MODULE_REFUSAL_OLDER);
    char text[MODULE_REFUSAL_TEXT_SIZE];
    module_refusal_text(refusal, text, sizeof text);
    EXPECT_STREQ(text, "E:\\mre\\vesksm.vsm refused: version 4 is older than the recorded 5");

    host.clear_log();
    // A file that cannot be opened gets a line but no refusal, so the one kept is still the older
    // module's.
    EXPECT_EQ(is_valid_module("E:\\mre\\none.vsm"), 0);
    EXPECT_EQ(host.messages(), Lines({"fails to open file E:\\mre\\none.vsm"}));
    EXPECT_STREQ(module_last_refusal()->path, MODULE_PATH) << "a missing file is not refused";
}

TEST_F(ModuleRefusals, AnUnreadableKeyIsNamedAndARunWithoutRefusalsHasNone) {
    // Asked before the first check: callers must expect null here until something has been
    // refused.
    EXPECT_EQ(module_last_refusal(), nullptr);
    EXPECT_EQ(module_refusal_count(), 0u);
    DriveFolders::write(folders.res / "sm.pub", "not a minisign key\n");
    DriveFolders::write(folders.card / "mre/vesksm.vsm",
                        sm::module_file("m", sm::good_text(signer, "m")));
    // The module is signed by the right key, but with no key to compare against it is refused all
    // the same.
    EXPECT_EQ(is_valid_module(MODULE_PATH), 0);
    EXPECT_EQ(host.messages(), Lines({"E:\\mre\\vesksm.vsm refused: public key does not parse"}));
    // No key was parsed, so there is no id to name.
    EXPECT_STREQ(module_last_refusal()->trusted, "");
}

} // namespace module_refusal_test
