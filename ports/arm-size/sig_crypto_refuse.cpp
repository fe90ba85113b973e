// The crypto port of the ARM size image. Debian has no libsodium for arm-none-eabi and the
// phone build links its own implementation, so this one refuses: it never starts, hashes
// nothing and verifies nothing, and a launcher linked with it accepts no module. The size
// report shows it apart from the launcher's own code.
#include "storage/sig_crypto.h"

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

bool sig_crypto_verify(const uint8_t *, const uint8_t *, uint32_t, const uint8_t *) {
    return false;
}
