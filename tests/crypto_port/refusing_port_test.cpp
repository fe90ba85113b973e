// The module signature check on a crypto port that cannot start (ports/arm-size's refusing
// one): every module is refused, a well-signed one too, with its own reason. A program
// links one port, so this runs as its own binary beside the unit tests.
#include <gtest/gtest.h>
#include <sodium.h>

#include <cstring>
#include <memory>
#include <string>

#include "storage/module_signature.h"
#include "storage/sig_crypto.h"
#include "storage/signed_module.h"

namespace {

using namespace test::signed_module;

int32_t read_string(void *ctx, uint32_t offset, uint8_t *buf, uint32_t len) {
    const std::string *file = static_cast<const std::string *>(ctx);
    if (offset > file->size() || len > file->size() - offset) {
        return -1;
    }
    std::memcpy(buf, file->data() + offset, len);
    return static_cast<int32_t>(len);
}

TEST(RefusingCryptoPort, RefusesEvenAWellSignedModule) {
    ASSERT_GE(sodium_init(), 0); // for signing here; the check itself cannot reach libsodium
    const Signer signer = make_signer(7, 0x10);
    const std::string payload = "module payload";
    const std::string file = module_file(payload, good_text(signer, payload));
    const std::string key = public_key_text(signer);
    ModuleReader reader = {const_cast<std::string *>(&file), read_string};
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

} // namespace
