/*
 * Each port function first logs its name through fails, then either returns its failure without
 * reaching libsodium or lets libsodium's result decide. The log and the chosen number are
 * unguarded globals, so calls must stay on one thread. fail_call resets both.
 */
#include "faulting_port.h"

#include <sodium.h>

#include <new>

#include "platform/sig_crypto.h"

namespace test::faulting_port {

namespace faulting_port_file {

uint32_t g_failing = 0;
std::vector<std::string> g_calls;

// Counts the call; true when it is the one that fails.
bool fails(const char *name) {
    g_calls.push_back(name);
    // The name is already logged, so counting starts at 1: after fail_call(3) the third call sees
    // size 3 and fails, the fourth works again.
    return g_failing != 0 && g_calls.size() == g_failing;
}

crypto_generichash_state *sodium_state(SigHashState *state) {
    return std::launder(reinterpret_cast<crypto_generichash_state *>(state->opaque));
}

} // namespace faulting_port_file
using namespace faulting_port_file;

void fail_call(uint32_t n) {
    g_failing = n;
    g_calls.clear();
}

// This refers to the live list, which later port calls extend and fail_call empties; copy it to
// keep it.
const std::vector<std::string> &calls() {
    return g_calls;
}

} // namespace test::faulting_port

using test::faulting_port::fails;

bool sig_crypto_init(void) {
    return !fails("init") && sodium_init() >= 0;
}

bool sig_crypto_hash_init(SigHashState *state) {
    // Builds the libsodium state inside the caller's bytes, where sodium_state finds it; a failed
    // call builds none.
    return !fails("hash_init") &&
           crypto_generichash_init(new (state->opaque) crypto_generichash_state, nullptr, 0,
                                   SIG_CRYPTO_HASH_BYTES) == 0;
}

bool sig_crypto_hash_update(SigHashState *state, const uint8_t *data, uint32_t len) {
    return !fails("hash_update") &&
           crypto_generichash_update(test::faulting_port::sodium_state(state), data, len) == 0;
}

bool sig_crypto_hash_final(SigHashState *state, uint8_t hash[SIG_CRYPTO_HASH_BYTES]) {
    return !fails("hash_final") &&
           crypto_generichash_final(test::faulting_port::sodium_state(state), hash,
                                    SIG_CRYPTO_HASH_BYTES) == 0;
}

SigCryptoVerdict sig_crypto_verify(const uint8_t signature[SIG_CRYPTO_SIGNATURE_BYTES],
                                   const uint8_t *message, uint32_t len,
                                   const uint8_t key[SIG_CRYPTO_PUBLIC_KEY_BYTES]) {
    // Kept apart from SIG_CRYPTO_INVALID, which says the signature was checked and did not match.
    if (fails("verify")) {
        return SIG_CRYPTO_FAILED;
    }
    return crypto_sign_verify_detached(signature, message, len, key) == 0 ? SIG_CRYPTO_VALID
                                                                          : SIG_CRYPTO_INVALID;
}
