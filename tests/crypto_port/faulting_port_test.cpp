// The module check on a crypto port that fails each of its calls in turn: the check says it
// could not run, never that the file is bad, and the launcher deletes nothing on it. A
// program links one port, so this runs as its own binary beside the unit tests.
#include <gtest/gtest.h>
#include <sodium.h>

#include <memory>
#include <string>
#include <vector>

#include "faulting_port.h"
#include "module_check/module_acceptance.h"
#include "module_check/module_signature.h"
#include "platform/vm_platform.h"
#include "support/drive_folders.h"
#include "support/signed_module.h"
#include "support/test_host.h"
#include "support/trusting_host.h"

namespace faulting_port_test {

namespace sm = test::signed_module;
namespace port = test::faulting_port;
using test::DriveFolders;

// A payload of three reads, so the walk fails a first, a middle and a last hash update.
const std::string PAYLOAD(2 * MODULE_SIG_READ_CHUNK + 100, 'm');

class FaultingPort : public ::testing::Test {
  protected:
    FaultingPort() : signer(sm::make_signer(7, 0x10)) {}
    void SetUp() override { ASSERT_GE(sodium_init(), 0); } // for signing here
    void TearDown() override { port::fail_call(0); }

    // Every call a check of a good module makes, in order.
    std::vector<std::string> calls_of_a_good_check(const std::string &file) const {
        port::fail_call(0);
        EXPECT_EQ(verify(file), MODULE_SIG_OK);
        return port::calls();
    }
    ModuleSigResult verify(const std::string &file) const {
        const std::string key = sm::public_key_text(signer);
        ModuleReader reader = sm::string_reader(file);
        auto sig = std::make_unique<ModuleSignature>();
        return module_sig_verify(&reader, static_cast<uint32_t>(file.size()), key.data(),
                                 static_cast<uint32_t>(key.size()), sig.get());
    }

    sm::Signer signer;
};

TEST_F(FaultingPort, EachFailingCallMakesTheCheckSayItCouldNotRun) {
    const std::string file = sm::module_file(PAYLOAD, sm::good_text(signer, PAYLOAD));
    const std::vector<std::string> calls = calls_of_a_good_check(file);
    ASSERT_EQ(calls, std::vector<std::string>({"init", "hash_init", "hash_update", "hash_update",
                                               "hash_update", "hash_final", "verify", "verify"}));
    for (uint32_t k = 1; k <= calls.size(); ++k) {
        SCOPED_TRACE("call " + std::to_string(k) + ", " + calls[k - 1]);
        port::fail_call(k);
        ModuleSigResult result = verify(file);
        EXPECT_EQ(result, MODULE_SIG_CRYPTO_UNAVAILABLE);
        EXPECT_STREQ(module_sig_reason(result), "signature check could not run");
        EXPECT_EQ(port::calls().size(), k) << "nothing is asked after the failure";
    }
    // A signature that does not verify is still that, with the port working.
    std::string changed = file;
    changed[PAYLOAD.size() / 2] ^= 1;
    port::fail_call(0);
    EXPECT_EQ(verify(changed), MODULE_SIG_BAD_SIGNATURE);
}

// The launcher on the host's file service, with a platform that takes every module file.
class CommonModuleOnAFaultingPort : public FaultingPort {
  protected:
    CommonModuleOnAFaultingPort() : host(folders.profile()) {
        test::start_trusting(host, folders, signer);
    }
    std::optional<std::string> card(const char *file) const {
        return DriveFolders::read(folders.card / "mre" / file);
    }

    DriveFolders folders;
    test::TestHost host;
};

TEST_F(CommonModuleOnAFaultingPort, AFailingCallDeletesNothingAndTheNextCheckInstallsIt) {
    const std::string module = sm::module_file("installed", sm::good_text(signer, "installed"));
    const std::string common = sm::module_file(PAYLOAD, sm::good_text(signer, PAYLOAD));
    const size_t calls = calls_of_a_good_check(common).size();
    DriveFolders::write(folders.card / "mre/vesksm.vsm", module);
    DriveFolders::write(folders.card / "mre/common/vesksm.vsm", common);
    for (uint32_t k = 1; k <= calls; ++k) {
        SCOPED_TRACE("call " + std::to_string(k));
        port::fail_call(k);
        EXPECT_EQ(install_common_module(), 0);
        EXPECT_EQ(card("vesksm.vsm"), module);
        EXPECT_EQ(card("common/vesksm.vsm"), common)
            << "a check that could not run deletes nothing";
        port::fail_call(k);
        EXPECT_EQ(is_valid_module("E:\\mre\\common\\vesksm.vsm"), 0);
    }
    port::fail_call(0);
    EXPECT_EQ(install_common_module(), 0); // the rename's result
    EXPECT_EQ(card("vesksm.vsm"), common);
    EXPECT_FALSE(card("common/vesksm.vsm"));
}

} // namespace faulting_port_test
