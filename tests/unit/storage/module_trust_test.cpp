// The launcher's origin check of a module file on the host's drives, with the key from
// the resource "sm.pub".
#include "storage/module_trust.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/vm_platform.h"
#include "storage/drive_folders.h"
#include "storage/signed_module.h"
#include "support/test_host.h"

namespace {

using test::DriveFolders;
using namespace test::signed_module;

// Puts module files on the card of a started test host, runs module_origin_check on them and
// compares the result. The good file is signed by the key pair whose public half stands in
// "sm.pub"; refusals come from changing the file, leaving it out, or spoiling the key. After each
// of these tests the fixture's destructor checks that the check gave back its file and its key
// buffer. The last test needs no host and only sorts result codes into those that condemn the file
// and those that do not.
class ModuleTrust : public ::testing::Test {
  protected:
    // Members are built in declaration order, so folders exists before host takes its profile, and
    // signer is ready before this body writes its key. The key can follow the start because the
    // check loads it when called.
    ModuleTrust() : host(folders.profile()) {
        host.rt().res_dir = folders.res;
        host.start();
        DriveFolders::write(folders.res / "sm.pub", public_key_text(signer));
    }
    // This body runs before the members are destroyed, so the host's counters can still be read.
    ~ModuleTrust() override {
        EXPECT_EQ(host.rt().files.open_count(), 0u) << "a file was left open";
        EXPECT_EQ(host.rt().heap.live_blocks(), 0u) << "the key resource was not freed";
    }

    // Writes the same file that MODULE_PATH names on drive E, so the two paths must change
    // together.
    void put_module(const std::string &bytes) {
        DriveFolders::write(folders.card / "mre/vesksm.vsm", bytes);
    }

    DriveFolders folders;
    test::TestHost host;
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
    // Offset 4096 lies inside the 204803-byte payload, so the signature block stays well formed
    // and its key id still matches; only the signature can fail.
    tampered[4096] = 'M';
    const Signer other = make_signer(4, 0x50);
    struct Case {
        std::string module;
        ModuleSigResult result;
    };
    // The bare payload has no trailer, and the other signer's key id starts at 0x50 instead of
    // 0x40, so that file is refused for its id.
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

TEST_F(ModuleTrust, AMissingFileIsRefusedButNotForGood) {
    EXPECT_EQ(module_origin_check(MODULE_PATH), MODULE_SIG_READ_FAILED);
    EXPECT_EQ(module_origin_check(nullptr), MODULE_SIG_READ_FAILED);
    EXPECT_FALSE(module_refusal_is_definite(MODULE_SIG_READ_FAILED));
    EXPECT_TRUE(host.messages().empty());
}

TEST_F(ModuleTrust, NothingIsValidWithoutAUsableKeyAndNothingIsRefusedForGood) {
    // The module itself is good, so both refusals below come from the key alone.
    put_module(module_file(payload, good_text(signer, payload)));
    DriveFolders::write(folders.res / "sm.pub", "untrusted comment: not a key\n");
    EXPECT_EQ(module_origin_check(MODULE_PATH), MODULE_SIG_BAD_PUBLIC_KEY);

    HOST_OP(host.ops(), vm_load_resource, [](const char *, int32_t *size) -> uint8_t * {
        *size = 0;
        return nullptr;
    });
    // The check above has already used the real resource load, so this follows the replacement to
    // make the next check pick it up.
    vm_platform_forget_ops();
    EXPECT_EQ(module_origin_check(MODULE_PATH), MODULE_SIG_NO_PUBLIC_KEY);
    EXPECT_FALSE(module_refusal_is_definite(MODULE_SIG_BAD_PUBLIC_KEY));
    EXPECT_FALSE(module_refusal_is_definite(MODULE_SIG_NO_PUBLIC_KEY));
    EXPECT_TRUE(host.messages().empty());
}

// A refusal for good deletes a common module, so a result not known here counts as none.
TEST(ModuleTrustRefusals, OnlyResultsAboutTheFileAreDefinite) {
    for (ModuleSigResult r :
         {MODULE_SIG_EMPTY_FILE, MODULE_SIG_FILE_TOO_LARGE, MODULE_SIG_NO_BLOCK,
          MODULE_SIG_BLOCK_TOO_LARGE, MODULE_SIG_BLOCK_OUTSIDE_FILE, MODULE_SIG_BLOCK_CUT_SHORT,
          MODULE_SIG_BLOCK_MALFORMED, MODULE_SIG_BAD_BASE64, MODULE_SIG_BAD_LENGTH,
          MODULE_SIG_COMMENT_TOO_LONG, MODULE_SIG_LEGACY_ALGORITHM, MODULE_SIG_UNKNOWN_ALGORITHM,
          MODULE_SIG_KEY_ID_MISMATCH, MODULE_SIG_BAD_SIGNATURE, MODULE_SIG_BAD_GLOBAL_SIGNATURE}) {
        EXPECT_TRUE(module_refusal_is_definite(r)) << module_sig_reason(r);
    }
    // A good file can meet these failures too, and the last two values are no results at all.
    const ModuleSigResult not_about_the_file[] = {MODULE_SIG_OK,
                                                  MODULE_SIG_NO_PUBLIC_KEY,
                                                  MODULE_SIG_BAD_PUBLIC_KEY,
                                                  MODULE_SIG_READ_FAILED,
                                                  MODULE_SIG_CRYPTO_UNAVAILABLE,
                                                  MODULE_SIG_RESULT_COUNT,
                                                  -1};
    for (ModuleSigResult r : not_about_the_file) {
        EXPECT_FALSE(module_refusal_is_definite(r)) << r;
    }
}

} // namespace
