// The module signature check on a crypto port that cannot start (ports/arm-size's refusing
// one): every module is refused, a well-signed one too, with its own reason. A program
// links one port, so this runs as its own binary beside the unit tests.
#include <gtest/gtest.h>
#include <sodium.h>

#include <memory>
#include <string>

#include "module_check/module_signature.h"
#include "platform/sig_crypto.h"
#include "support/signed_module.h"

namespace refusing_port_test {

using namespace test::signed_module;

TEST(RefusingCryptoPort, RefusesEvenAWellSignedModule) {
    ASSERT_GE(sodium_init(), 0); // for signing here; the check itself cannot reach libsodium
    const Signer signer = make_signer(7, 0x10);
    const std::string payload = "module payload";
    const std::string file = module_file(payload, good_text(signer, payload));
    const std::string key = public_key_text(signer);
    ModuleReader reader = string_reader(file);
    auto sig = std::make_unique<ModuleSignature>();

    EXPECT_FALSE(sig_crypto_init());
    ModuleSigResult result =
        module_sig_verify(&reader, static_cast<uint32_t>(file.size()), key.data(),
                          static_cast<uint32_t>(key.size()), sig.get());
    EXPECT_EQ(result, MODULE_SIG_CRYPTO_UNAVAILABLE);
    EXPECT_STREQ(module_sig_reason(result), "signature check could not run");
    EXPECT_EQ(sig->payload_size, 0u) << "nothing parsed is handed out";

    // Reading the block needs no cryptography and still works.
    EXPECT_EQ(module_sig_read_block(&reader, static_cast<uint32_t>(file.size()), sig.get()),
              MODULE_SIG_OK);
    EXPECT_EQ(sig->payload_size, payload.size());
}

} // namespace refusing_port_test
