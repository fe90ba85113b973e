// The crypto port on libsodium: what launcher-sim, the tests, smtool and the fuzz targets
// link. sodium_init runs once, at the first check; until it succeeds every check is refused.
#include <sodium.h>

#include <new>

#include "platform/sig_crypto.h"

namespace {

static_assert(sizeof(crypto_generichash_state) <= sizeof(SigHashState), "hash state room");
static_assert(alignof(crypto_generichash_state) <= alignof(SigHashState), "hash state alignment");
static_assert(crypto_sign_BYTES == SIG_CRYPTO_SIGNATURE_BYTES, "Ed25519 signature size");
static_assert(crypto_sign_PUBLICKEYBYTES == SIG_CRYPTO_PUBLIC_KEY_BYTES, "Ed25519 key size");
static_assert(crypto_generichash_BYTES_MAX >= SIG_CRYPTO_HASH_BYTES, "BLAKE2b-512");

bool g_ready = false;

crypto_generichash_state *sodium_state(SigHashState *state) {
    return std::launder(reinterpret_cast<crypto_generichash_state *>(state->opaque));
}

} // namespace

bool sig_crypto_init(void) {
    if (!g_ready) {
        g_ready = sodium_init() >= 0;
    }
    return g_ready;
}

bool sig_crypto_hash_init(SigHashState *state) {
    return crypto_generichash_init(new (state->opaque) crypto_generichash_state, nullptr, 0,
                                   SIG_CRYPTO_HASH_BYTES) == 0;
}

bool sig_crypto_hash_update(SigHashState *state, const uint8_t *data, uint32_t len) {
    return crypto_generichash_update(sodium_state(state), data, len) == 0;
}

bool sig_crypto_hash_final(SigHashState *state, uint8_t hash[SIG_CRYPTO_HASH_BYTES]) {
    return crypto_generichash_final(sodium_state(state), hash, SIG_CRYPTO_HASH_BYTES) == 0;
}

// libsodium's check has no failure of its own: -1 is a signature that does not verify.
SigCryptoVerdict sig_crypto_verify(const uint8_t signature[SIG_CRYPTO_SIGNATURE_BYTES],
                                   const uint8_t *message, uint32_t len,
                                   const uint8_t key[SIG_CRYPTO_PUBLIC_KEY_BYTES]) {
    return crypto_sign_verify_detached(signature, message, len, key) == 0 ? SIG_CRYPTO_VALID
                                                                          : SIG_CRYPTO_INVALID;
}
