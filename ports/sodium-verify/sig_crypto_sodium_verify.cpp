// The crypto port for the phone's CPU: libsodium's BLAKE2b and Ed25519 verification called
// directly, without sodium_init. The size image links it with Debian's armel libsodium
// objects, and ./dev armel runs it under qemu-arm against the same library.
//
// sodium_init is left out on purpose: it starts a random source, a guarded page allocator
// and a lock, none of which a phone has, and otherwise only picks faster implementations
// for CPUs with SIMD. An ARM926EJ-S has none, so the portable BLAKE2b the library starts
// with is the one sodium_init would pick, and Ed25519 verification has no choice to make.
#include <sodium/crypto_generichash_blake2b.h>
#include <sodium/crypto_sign_ed25519.h>

#include <new>

#include "platform/sig_crypto.h"

namespace {

static_assert(sizeof(crypto_generichash_blake2b_state) <= sizeof(SigHashState), "hash state room");
static_assert(alignof(crypto_generichash_blake2b_state) <= alignof(SigHashState),
              "hash state alignment");
static_assert(crypto_sign_ed25519_BYTES == SIG_CRYPTO_SIGNATURE_BYTES, "Ed25519 signature size");
static_assert(crypto_sign_ed25519_PUBLICKEYBYTES == SIG_CRYPTO_PUBLIC_KEY_BYTES,
              "Ed25519 key size");
static_assert(crypto_generichash_blake2b_BYTES_MAX >= SIG_CRYPTO_HASH_BYTES, "BLAKE2b-512");

crypto_generichash_blake2b_state *blake2b_state(SigHashState *state) {
    return std::launder(reinterpret_cast<crypto_generichash_blake2b_state *>(state->opaque));
}

} // namespace

bool sig_crypto_init(void) {
    return true; // nothing to start: see above
}

bool sig_crypto_hash_init(SigHashState *state) {
    return crypto_generichash_blake2b_init(new (state->opaque) crypto_generichash_blake2b_state,
                                           nullptr, 0, SIG_CRYPTO_HASH_BYTES) == 0;
}

bool sig_crypto_hash_update(SigHashState *state, const uint8_t *data, uint32_t len) {
    return crypto_generichash_blake2b_update(blake2b_state(state), data, len) == 0;
}

bool sig_crypto_hash_final(SigHashState *state, uint8_t hash[SIG_CRYPTO_HASH_BYTES]) {
    return crypto_generichash_blake2b_final(blake2b_state(state), hash, SIG_CRYPTO_HASH_BYTES) == 0;
}

// libsodium's check has no failure of its own: -1 is a signature that does not verify.
SigCryptoVerdict sig_crypto_verify(const uint8_t signature[SIG_CRYPTO_SIGNATURE_BYTES],
                                   const uint8_t *message, uint32_t len,
                                   const uint8_t key[SIG_CRYPTO_PUBLIC_KEY_BYTES]) {
    return crypto_sign_ed25519_verify_detached(signature, message, len, key) == 0
               ? SIG_CRYPTO_VALID
               : SIG_CRYPTO_INVALID;
}
