// The launcher's origin check of a module file on the host's drives, with the key from
// the resource "sm.pub".
#include "module_check/module_trust.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/vm_platform.h"
#include "support/drive_folders.h"
#include "support/signed_module.h"
#include "support/test_host.h"

namespace module_trust_test {

using test::DriveFolders;
using namespace test::signed_module;

// Runs the origin check against real folders that stand in for the drives, with the key in the
// resource folder and the module on the card. Each test writes a module, and some a new "sm.pub",
// then calls module_origin_check and compares the result. The key is read again at every check, so
// files can be swapped between calls on one host. The checks are also expected to log nothing, and
// the destructor looks for files and memory left behind. The folders are declared before the host,
// which is built from their profile and must be gone before them.
class ModuleTrust : public ::testing::Test {
  protected:
    // The resource folder is set before the host starts. The key file may follow later, since it
    // is read only when a check runs.
    ModuleTrust() : host(folders.profile()) {
        host.rt().res_dir = folders.res;
        host.start();
        DriveFolders::write(folders.res / "sm.pub", public_key_text(signer));
    }
    // Runs after every test, so the refusals too must have closed the module file and freed the
    // key resource.
    ~ModuleTrust() override {
        EXPECT_EQ(host.rt().files.open_count(), 0u) << "a file was left open";
        EXPECT_EQ(host.rt().heap.live_blocks(), 0u) << "the key resource was not freed";
    }

    // Tests call this repeatedly to put the next module in the place of the last, under the one
    // path the launcher checks.
    void put_module(const std::string &bytes) {
        DriveFolders::write(folders.card / "mre/vesksm.vsm", bytes);
    }

    DriveFolders folders;
    test::TestHost host;
    // The id bytes run from 0x40 to 0x47, which the refusals show as 4746454443424140.
    const Signer signer = make_signer(3, 0x40);
    // Larger than many read chunks, so the payload is read in pieces.
    const std::string payload = std::string(200 * 1024 + 3, 'm');
};

TEST_F(ModuleTrust, AcceptsAModuleSignedWithTheResourceKey) {
    put_module(module_file(payload, good_text(signer, payload)));
    EXPECT_EQ(module_origin_check(MODULE_PATH), MODULE_SIG_OK);
    EXPECT_TRUE(host.messages().empty());
}

// Every refusal, definite or not, is silent: the reason is the result.
TEST_F(ModuleTrust, RefusesWithTheReasonAndLogsNothing) {
    std::string good = module_file(payload, good_text(signer, payload));
    std::string tampered = good;
    // The offset lies inside the 204803 payload bytes, and 'm' becomes 'M' with the block left as
    // it was.
    tampered[4096] = 'M';
    // Its id starts at 0x50 and is not in "sm.pub", so the module is refused by id before its
    // signature matters.
    const Signer other = make_signer(4, 0x50);
    struct Case {
        std::string module;
        ModuleSigResult result;
    };
    const Case cases[] = {
        {tampered, MODULE_SIG_BAD_SIGNATURE},
        {payload, MODULE_SIG_NO_BLOCK},
        {module_file(payload, good_text(other, payload)), MODULE_SIG_KEY_ID_MISMATCH},
        {"", MODULE_SIG_EMPTY_FILE},
    };
    for (const Case &c : cases) {
        put_module(c.module);
        EXPECT_EQ(module_origin_check(MODULE_PATH), c.result) << module_sig_reason(c.result);
        EXPECT_TRUE(module_refusal_is_definite(c.result)) << module_sig_reason(c.result);
    }
    EXPECT_TRUE(host.messages().empty());
}

// What "sm.pub" may hold: minisign's public key files one after another (the signing key and
// its backup), each with its comment line. A module is taken when the key its block names is
// among them and verifies it; the refusal keeps the module's key id and every id sm.pub holds.
TEST_F(ModuleTrust, SmPubFilesAndTheirVerdicts) {
    // The id of this key shows as 6766656463626160, which the table expects after the signer's own
    // id.
    const Signer backup = make_signer(5, 0x60);
    const Signer stranger = make_signer(6, 0x10);
    const Signer same_id = make_signer(8, 0x40); // another key under the signer's id
    const std::string key = public_key_text(signer);
    const std::string backup_key = public_key_text(backup);
    const std::string by_signer = module_file(payload, good_text(signer, payload));
    const std::string by_backup = module_file(payload, good_text(backup, payload));
    const std::string by_stranger = module_file(payload, good_text(stranger, payload));
    struct Case {
        const char *what;
        std::string sm_pub;
        std::string module;
        ModuleSigResult result;
        const char *trusted; // the ids kept for a refusal
    };
    // Trusted ids are listed in the order of the file, joined by ", ", and stay empty when the
    // keys themselves are at fault. One bad entry spoils the whole file even if the signing key
    // stands before it. Four keys are the most that fit, so the last row's fifth is refused
    // although the first would verify the module. With two keys of one id, the second is tried
    // after the first fails.
    const Case cases[] = {
        {"one key", key, by_signer, MODULE_SIG_OK, ""},
        {"two keys, signed with the first", key + backup_key, by_signer, MODULE_SIG_OK, ""},
        {"two keys, signed with the backup", key + backup_key, by_backup, MODULE_SIG_OK, ""},
        {"two keys and blank lines", "\n" + key + "\r\n\n" + backup_key + "\n", by_backup,
         MODULE_SIG_OK, ""},
        {"a key of the same id first", public_key_text(same_id) + key, by_signer, MODULE_SIG_OK,
         ""},
        {"the backup alone, after the signing key was removed", backup_key, by_signer,
         MODULE_SIG_KEY_ID_MISMATCH, "6766656463626160"},
        {"two keys, signed with neither", key + backup_key, by_stranger, MODULE_SIG_KEY_ID_MISMATCH,
         "4746454443424140, 6766656463626160"},
        {"the same id, another key", public_key_text(same_id), by_signer, MODULE_SIG_BAD_SIGNATURE,
         "4746454443424140"},
        {"a key that does not parse", key + "untrusted comment: backup\nRWQnot-a-key\n", by_signer,
         MODULE_SIG_BAD_PUBLIC_KEY, ""},
        {"a comment whose key is missing", key + "untrusted comment: backup\n", by_signer,
         MODULE_SIG_BAD_PUBLIC_KEY, ""},
        {"an empty file", "", by_signer, MODULE_SIG_NO_PUBLIC_KEY, ""},
        {"blank lines only", "\n\r\n\n", by_signer, MODULE_SIG_NO_PUBLIC_KEY, ""},
        {"one key more than a launcher holds", key + key + key + key + backup_key, by_signer,
         MODULE_SIG_TOO_MANY_KEYS, ""},
    };
    for (const Case &c : cases) {
        DriveFolders::write(folders.res / "sm.pub", c.sm_pub);
        put_module(c.module);
        // A fresh object for each row keeps the ids of one refusal from showing up in the next.
        ModuleKeyIds ids;
        EXPECT_EQ(module_origin_check(MODULE_PATH, nullptr, &ids), c.result) << c.what;
        EXPECT_STREQ(ids.trusted, c.trusted) << c.what;
    }
    EXPECT_FALSE(module_refusal_is_definite(MODULE_SIG_TOO_MANY_KEYS)) << "the key's fault";
    EXPECT_TRUE(host.messages().empty());
}

TEST_F(ModuleTrust, AMissingFileIsRefusedButNotForGood) {
    // No module has been put on the card in this test, so the file can't be opened. A null path
    // gives the same result.
    EXPECT_EQ(module_origin_check(MODULE_PATH), MODULE_SIG_READ_FAILED);
    EXPECT_EQ(module_origin_check(nullptr), MODULE_SIG_READ_FAILED);
    EXPECT_FALSE(module_refusal_is_definite(MODULE_SIG_READ_FAILED));
    EXPECT_TRUE(host.messages().empty());
}

TEST_F(ModuleTrust, NothingIsValidWithoutAUsableKeyAndNothingIsRefusedForGood) {
    put_module(module_file(payload, good_text(signer, payload)));
    DriveFolders::write(folders.res / "sm.pub", "untrusted comment: not a key\n");
    EXPECT_EQ(module_origin_check(MODULE_PATH), MODULE_SIG_BAD_PUBLIC_KEY);

    // From here the resource load reports size 0 and returns null, as if there were no "sm.pub",
    // although the file is still in the folder.
    HOST_OP(host.ops(), vm_load_resource, [](const char *, int32_t *size) -> uint8_t * {
        *size = 0;
        return nullptr;
    });
    // The check above has already used the platform's operations, so what it remembers of them is
    // dropped for the replacement to take effect.
    vm_platform_forget_ops();
    EXPECT_EQ(module_origin_check(MODULE_PATH), MODULE_SIG_NO_PUBLIC_KEY);
    EXPECT_FALSE(module_refusal_is_definite(MODULE_SIG_BAD_PUBLIC_KEY));
    EXPECT_FALSE(module_refusal_is_definite(MODULE_SIG_NO_PUBLIC_KEY));
    EXPECT_TRUE(host.messages().empty());
}

// A refusal for good deletes a common module, so a result not known here counts as none.
TEST(ModuleTrustRefusals, OnlyResultsAboutTheFileAreDefinite) {
    // These results come from the module's own bytes, so checking the same file again would end
    // the same way while the key stays the same.
    for (ModuleSigResult r :
         {MODULE_SIG_EMPTY_FILE, MODULE_SIG_FILE_TOO_LARGE, MODULE_SIG_NO_BLOCK,
          MODULE_SIG_BLOCK_TOO_LARGE, MODULE_SIG_BLOCK_OUTSIDE_FILE, MODULE_SIG_BLOCK_CUT_SHORT,
          MODULE_SIG_BLOCK_MALFORMED, MODULE_SIG_BAD_BASE64, MODULE_SIG_BAD_LENGTH,
          MODULE_SIG_COMMENT_TOO_LONG, MODULE_SIG_LEGACY_ALGORITHM, MODULE_SIG_UNKNOWN_ALGORITHM,
          MODULE_SIG_KEY_ID_MISMATCH, MODULE_SIG_BAD_SIGNATURE, MODULE_SIG_BAD_GLOBAL_SIGNATURE}) {
        EXPECT_TRUE(module_refusal_is_definite(r)) << module_sig_reason(r);
    }
    // A missing key, a failed read or absent crypto says nothing against the module, which may
    // pass later. The last two values lie outside the known results.
    const ModuleSigResult not_about_the_file[] = {MODULE_SIG_OK,
                                                  MODULE_SIG_NO_PUBLIC_KEY,
                                                  MODULE_SIG_BAD_PUBLIC_KEY,
                                                  MODULE_SIG_READ_FAILED,
                                                  MODULE_SIG_CRYPTO_UNAVAILABLE,
                                                  MODULE_SIG_RESULT_COUNT,
                                                  -1};
    for (ModuleSigResult r : not_about_the_file) {
        // Prints the number, because the two values outside the range share one reason text.
        EXPECT_FALSE(module_refusal_is_definite(r)) << r;
    }
}

} // namespace module_trust_test
