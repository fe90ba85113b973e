// The signature check of a store module file: a minisign signature made with the
// operator's key, carried in a block at the end of the file (layout in
// docs/module-signature.md).
//
// Pure logic: the file comes through a reader, the trusted key as its minisign public key
// text. No platform call, no log line, no heap; the caller owns every buffer. The hash and
// the Ed25519 check come from the crypto port (platform/sig_crypto.h), which every program
// that links this file links an implementation of.
#pragma once

#include <stdint.h>

#include "common/launcher_limits.h"
#include "common/shared_buffer.h"
#include "platform/sig_crypto.h"

// The block's fixed tail: the text's length as a little-endian u32, then these 8 bytes.
#define MODULE_SIG_MAGIC "SMODSIG1"

// What a check found, X(name, text), numbered from 0 in this order; the text is what
// module_sig_reason gives. MODULE_SIG_OK is the only acceptance. MODULE_SIG_CRYPTO_UNAVAILABLE:
// the crypto port failed (it did not start, or a hash or a check could not run), so nothing
// can be accepted, and nothing is refused for good.
#define MODULE_SIG_RESULT_LIST(X)                                                                  \
    X(MODULE_SIG_OK, "signature verifies")                                                         \
    X(MODULE_SIG_NO_PUBLIC_KEY, "no public key")                                                   \
    X(MODULE_SIG_BAD_PUBLIC_KEY, "public key does not parse")                                      \
    X(MODULE_SIG_TOO_MANY_KEYS, "more public keys than the launcher holds")                        \
    X(MODULE_SIG_EMPTY_FILE, "empty file")                                                         \
    X(MODULE_SIG_FILE_TOO_LARGE, "file too large")                                                 \
    X(MODULE_SIG_READ_FAILED, "file read failed")                                                  \
    X(MODULE_SIG_NO_BLOCK, "no signature block")                                                   \
    X(MODULE_SIG_BLOCK_TOO_LARGE, "signature block too large")                                     \
    X(MODULE_SIG_BLOCK_OUTSIDE_FILE, "block length outside the file")                              \
    X(MODULE_SIG_BLOCK_CUT_SHORT, "signature block cut short")                                     \
    X(MODULE_SIG_BLOCK_MALFORMED, "signature block malformed")                                     \
    X(MODULE_SIG_BAD_BASE64, "bad base64")                                                         \
    X(MODULE_SIG_BAD_LENGTH, "signature line has the wrong length")                                \
    X(MODULE_SIG_COMMENT_TOO_LONG, "trusted comment too long")                                     \
    X(MODULE_SIG_LEGACY_ALGORITHM, "legacy algorithm Ed refused")                                  \
    X(MODULE_SIG_UNKNOWN_ALGORITHM, "unknown signature algorithm")                                 \
    X(MODULE_SIG_KEY_ID_MISMATCH, "key id does not match")                                         \
    X(MODULE_SIG_BAD_SIGNATURE, "signature does not verify")                                       \
    X(MODULE_SIG_BAD_GLOBAL_SIGNATURE, "trusted comment signature does not verify")                \
    X(MODULE_SIG_CRYPTO_UNAVAILABLE, "signature check could not run")

typedef int32_t ModuleSigResult;
#define MODULE_SIG_RESULT_ENUM(name, text) name,
enum : ModuleSigResult { MODULE_SIG_RESULT_LIST(MODULE_SIG_RESULT_ENUM) MODULE_SIG_RESULT_COUNT };
#undef MODULE_SIG_RESULT_ENUM

// Reads up to len bytes of the file at offset into buf: the count read (0 at the end of the
// file), or negative on failure.
struct ModuleReader {
    void *ctx;
    int32_t (*read)(void *ctx, uint32_t offset, uint8_t *buf, uint32_t len);
};

// A minisign public key: its key id and Ed25519 key.
struct ModulePublicKey {
    uint8_t key_id[MODULE_SIG_KEY_ID_BYTES];
    uint8_t key[MODULE_SIG_PUBLIC_KEY_BYTES];
};

// The keys a module may be signed with, in the order of their text.
struct ModuleTrustedKeys {
    uint32_t count;
    ModulePublicKey keys[MODULE_TRUST_KEYS_MAX];
};

// A parsed signature block and the check's working memory: the caller owns all of it. The
// block's text is read into text and parsed in place; the payload pass of module_sig_verify
// then reads the payload through text too, so a check needs no buffer of its own.
struct ModuleSignature {
    SigHashState hash_state; // the payload's hash while module_sig_verify runs
    uint32_t payload_size;   // bytes before the block: what the signature covers
    uint32_t block_size;     // text, length and magic
    char algorithm[3];       // "ED" (prehashed) or "Ed" (legacy), as written
    uint8_t key_id[MODULE_SIG_KEY_ID_BYTES];
    uint8_t signature[MODULE_SIG_SIGNATURE_BYTES];
    uint8_t global_signature[MODULE_SIG_SIGNATURE_BYTES];
    // Into text, ended by a zero byte. Null after a module_sig_verify that read the payload:
    // the payload went through text.
    const char *untrusted_comment;
    // Into global_message, after the signature, ended by a zero byte.
    const char *trusted_comment;
    uint32_t trusted_comment_len;
    // The global signature's message: signature, then the trusted comment and a zero byte.
    uint8_t global_message[MODULE_SIG_SIGNATURE_BYTES + MODULE_SIG_TRUSTED_COMMENT_MAX + 1];
    char text[MODULE_SIG_READ_CHUNK];
};
static_assert(sizeof(ModuleSignature::text) > MODULE_SIG_TEXT_MAX, "a whole text and its end");
// A check runs in the shared buffer, whose largest user it is: the reserve is sized for it.
static_assert(fits_shared_buffer<ModuleSignature>(), "a check's record fits the shared buffer");
static_assert(sizeof(ModuleSignature) + SHARED_BUFFER_ALIGN > SHARED_BUFFER_SIZE,
              "the shared buffer is no larger than a check's record needs");

// Checks the file of file_size bytes against the public keys text (key_len bytes, no zero
// byte needed; module_sig_parse_public_keys reads it). MODULE_SIG_OK only when the block
// parses, uses the prehashed algorithm, names the id of one of the keys, and with that key
// its signature verifies over the BLAKE2b-512 hash of every byte before the block and its
// global signature over signature and trusted comment. MODULE_SIG_KEY_ID_MISMATCH when no
// key has the block's id.
// Starts the crypto port first (sig_crypto_init) and refuses everything while it cannot; any
// failure of the port during the check gives MODULE_SIG_CRYPTO_UNAVAILABLE, never a bad
// signature.
// sig receives what was parsed, also on a refusal where the block parsed.
ModuleSigResult module_sig_verify(const ModuleReader *reader, uint32_t file_size,
                                  const char *key_text, uint32_t key_len, ModuleSignature *sig);

// Finds and parses the block at the end of the file, checking nothing cryptographic.
ModuleSigResult module_sig_read_block(const ModuleReader *reader, uint32_t file_size,
                                      ModuleSignature *sig);

// Parses a minisign signature text (text_len bytes) into sig; payload_size and block_size
// are left 0.
ModuleSigResult module_sig_parse_text(const char *text, uint32_t text_len, ModuleSignature *sig);

// Parses minisign public key texts, one after another: each an optional untrusted comment
// line, then its base64 key line; empty lines between them are skipped. MODULE_SIG_NO_PUBLIC_KEY
// for a null text or one without a key, MODULE_SIG_BAD_PUBLIC_KEY when any line is not what
// a key file holds (one damaged key spoils the text: it must be mended, not half taken),
// MODULE_SIG_TOO_MANY_KEYS past MODULE_TRUST_KEYS_MAX keys. keys->count is 0 unless OK.
ModuleSigResult module_sig_parse_public_keys(const char *key_text, uint32_t key_len,
                                             ModuleTrustedKeys *keys);

// The key ids of keys as minisign shows them, ", " between them, into out.
void module_sig_key_ids_text(const ModuleTrustedKeys *keys, char out[MODULE_SIG_KEY_IDS_TEXT_SIZE]);

// The key id as minisign shows it: the little-endian 64-bit number in upper-case hex
// without leading zeros, then a zero byte.
void module_sig_key_id_hex(const uint8_t key_id[MODULE_SIG_KEY_ID_BYTES],
                           char out[MODULE_SIG_KEY_ID_HEX_SIZE]);

// Which signed file a module is: the 64-bit FNV-1a of its signature and then its global
// signature, little-endian. Two releases of one payload with other trusted comments differ in
// it. Pure.
void module_sig_digest(const ModuleSignature *sig, uint8_t out[MODULE_SIG_DIGEST_BYTES]);

// A short text for a result, e.g. "signature does not verify"; never null.
const char *module_sig_reason(ModuleSigResult result);
