// A crypto port that refuses: it never starts, hashes nothing and verifies nothing, so a
// launcher linked with it accepts no module. What a build without cryptography links; the
// refusing-port tests check that the launcher then refuses every module.
#include "platform/sig_crypto.h"

bool sig_crypto_init(void) {
    return false;
}

bool sig_crypto_hash_init(SigHashState *) {
    return false;
}

bool sig_crypto_hash_update(SigHashState *, const uint8_t *, uint32_t) {
    return false;
}

bool sig_crypto_hash_final(SigHashState *, uint8_t *) {
    return false;
}

SigCryptoVerdict sig_crypto_verify(const uint8_t *, const uint8_t *, uint32_t, const uint8_t *) {
    return SIG_CRYPTO_FAILED;
}
