// The module signature check's crypto port: the two operations the check needs, a streamed
// BLAKE2b-512 hash and an Ed25519 signature check, and the start of whatever implements
// them. The launcher carries no cryptography of its own: the desktop links
// ports/sodium (libsodium), the ARM size image ports/sodium-verify (libsodium's verification
// alone, on Debian's armel objects), and the phone build its own implementation of these five
// functions.
//
// An implementation keeps no state between calls other than what sig_crypto_init sets up;
// each hash lives in the caller's SigHashState.
#pragma once

#include <stdint.h>

// The sizes of the two operations, and the room for one implementation's hash state:
// libsodium's BLAKE2b state is 384 bytes on a 64-byte boundary; each implementation asserts at
// build time that its own fits.
enum : uint32_t {
    SIG_CRYPTO_HASH_BYTES = 64,       // BLAKE2b-512
    SIG_CRYPTO_SIGNATURE_BYTES = 64,  // Ed25519
    SIG_CRYPTO_PUBLIC_KEY_BYTES = 32, // Ed25519
    SIG_CRYPTO_HASH_STATE_BYTES = 384,
    SIG_CRYPTO_HASH_STATE_ALIGN = 64,
};

// Room for one implementation's hash state; it checks at build time that its own fits.
struct SigHashState {
    alignas(SIG_CRYPTO_HASH_STATE_ALIGN) uint8_t opaque[SIG_CRYPTO_HASH_STATE_BYTES];
};

// Every function reports a failure of its own (no memory, a device that did not answer, a
// library that did not start) apart from its answer: the check then says it could not run,
// and nothing is refused for good on it.

// Makes the implementation ready; true when it is. Cheap after the first success, so the
// check calls it before every verification; a failure is tried again at the next call.
bool sig_crypto_init(void);

// Starts an unkeyed BLAKE2b hash with a 64-byte result in state; false when it could not.
bool sig_crypto_hash_init(SigHashState *state);

// Adds len bytes to the hash; false when it could not.
bool sig_crypto_hash_update(SigHashState *state, const uint8_t *data, uint32_t len);

// Ends the hash and writes its 64 bytes to hash; false when it could not.
bool sig_crypto_hash_final(SigHashState *state, uint8_t hash[SIG_CRYPTO_HASH_BYTES]);

// What an Ed25519 check found.
typedef int32_t SigCryptoVerdict;
enum : SigCryptoVerdict {
    SIG_CRYPTO_VALID = 0, // a valid signature by key over the message
    SIG_CRYPTO_INVALID,   // the signature does not verify
    SIG_CRYPTO_FAILED,    // the check itself could not run: says nothing about the signature
};

// Checks signature as an Ed25519 signature by key over the len bytes of message.
SigCryptoVerdict sig_crypto_verify(const uint8_t signature[SIG_CRYPTO_SIGNATURE_BYTES],
                                   const uint8_t *message, uint32_t len,
                                   const uint8_t key[SIG_CRYPTO_PUBLIC_KEY_BYTES]);
