// The whole way from a signed module file on the card to a running module: the platform's
// tag, the operator's signature, then the load, all on the desktop host's real operations.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "module/store_module.h"
#include "module_check/module_acceptance.h"
#include "module_check/module_trust.h"
#include "modules/module_loader.h"
#include "platform/vm_platform.h"
#include "support/built_files.h"
#include "support/drive_folders.h"
#include "support/signed_module.h"
#include "support/test_host.h"

namespace signed_sample_module_test {

namespace sm = test::signed_module;
using test::DriveFolders;

std::string sample_payload() {
    return test::built_file("sample-store.hsm");
}

class SignedSampleModule : public ::testing::Test {
  protected:
    SignedSampleModule() : signer(sm::make_signer(3, 0x10)), host(folders.profile()) {
        DriveFolders::write(folders.res / "sm.pub", sm::public_key_text(signer));
        host.rt().res_dir = folders.res;
        host.start();
        host.sysevt(VM_MSG_CREATE); // reads the configuration, makes E:\mre
    }
    void install(const std::string &bytes) {
        DriveFolders::write(folders.card / "mre/vesksm.vsm", bytes);
    }

    DriveFolders folders;
    sm::Signer signer;
    test::TestHost host;
};

TEST_F(SignedSampleModule, PassesTheCheckAndRuns) {
    std::string payload = sample_payload();
    install(sm::module_file(payload, sm::good_text(signer, payload)));
    ASSERT_EQ(is_valid_module("E:\\mre\\vesksm.vsm"), 1)
        << ::testing::PrintToString(host.messages());
    ASSERT_GT(load_sm(1), 0);
    start_sm();
    // The signed bytes run: the module answers its first poll with its report.
    char command[SM_COMMAND_BUFFER_SIZE] = {};
    poll_sm();
    get_sm_command(command);
    EXPECT_STREQ(command, "sm:started");
    unload_sm();
}

// The load takes the file the check read, or nothing: a file changed in place after its check
// is refused, and loads once a check has passed it again.
TEST_F(SignedSampleModule, AModuleRewrittenInPlaceBetweenItsCheckAndItsLoadIsNotLoaded) {
    std::string payload = sample_payload();
    std::string file = sm::module_file(payload, sm::good_text(signer, payload));
    install(file);
    ASSERT_EQ(is_valid_module("E:\\mre\\vesksm.vsm"), 1);
    const size_t at = payload.size() / 2;
    auto rewrite = [&](char byte) {
        std::fstream card(folders.card / "mre/vesksm.vsm",
                          std::ios::in | std::ios::out | std::ios::binary);
        card.seekp(static_cast<std::streamoff>(at));
        card.put(byte);
    };
    rewrite(static_cast<char>(file[at] ^ 0x01));
    EXPECT_EQ(load_sm(1), host::modules::kErrNotAsRead);
    EXPECT_EQ(host.events("sm_load").back()["error"],
              "the file changed since the launcher read it");

    rewrite(file[at]);
    ASSERT_EQ(is_valid_module("E:\\mre\\vesksm.vsm"), 1);
    EXPECT_GT(load_sm(1), 0);
    unload_sm();
}

TEST_F(SignedSampleModule, ATamperedPayloadIsRefused) {
    std::string payload = sample_payload();
    std::string file = sm::module_file(payload, sm::good_text(signer, payload));
    file[payload.size() / 2] ^= 0x01;
    install(file);
    host.clear_log();
    EXPECT_EQ(is_valid_module("E:\\mre\\vesksm.vsm"), 0);
    EXPECT_EQ(module_origin_check("E:\\mre\\vesksm.vsm"), MODULE_SIG_BAD_SIGNATURE);
    EXPECT_EQ(host.messages(),
              std::vector<std::string>({"E:\\mre\\vesksm.vsm refused: signature does not verify"}));
}

TEST_F(SignedSampleModule, AnUnsignedSampleIsRefused) {
    install(sample_payload());
    EXPECT_EQ(is_valid_module("E:\\mre\\vesksm.vsm"), 0);
    EXPECT_EQ(module_origin_check("E:\\mre\\vesksm.vsm"), MODULE_SIG_NO_BLOCK);
}

TEST_F(SignedSampleModule, ASignedFileThePlatformDoesNotTakeIsRefused) {
    std::string payload = "not a host module, but signed";
    install(sm::module_file(payload, sm::good_text(signer, payload)));
    ASSERT_EQ(module_origin_check("E:\\mre\\vesksm.vsm"), MODULE_SIG_OK);
    EXPECT_EQ(is_valid_module("E:\\mre\\vesksm.vsm"), 0);
    auto tags = host.events("vm_tag");
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_NE(tags[0]["result"], 1);
}

} // namespace signed_sample_module_test
