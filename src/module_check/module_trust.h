// The launcher's check that a module file comes from the store's operator: its signature
// block verifies against one of the public keys in the embedded resource "sm.pub" (the
// signing key and its backup, say: the one the block's key id names). Besides opening,
// sizing and closing the file it needs vm_file_seek and vm_file_read of the platform.
#pragma once

#include <stdint.h>

#include "module_check/module_signature.h"
#include "module_check/module_version.h"

// The version a verified signature carries in its trusted comment, and which signed file it is.
struct SignedVersion {
    ModuleVersionResult field;               // MODULE_VERSION_NONE, _FOUND or _MALFORMED
    uint32_t number;                         // 0 unless field is MODULE_VERSION_FOUND
    uint8_t digest[MODULE_SIG_DIGEST_BYTES]; // module_sig_digest; zeros unless verified
};

// The key ids a refusal can name, as minisign shows them (module_sig_key_id_hex): the one that
// signed the file, "" unless its block parsed whole, and those of "sm.pub" with ", " between
// them, "" unless its keys parsed.
struct ModuleKeyIds {
    char signed_by[MODULE_SIG_KEY_ID_HEX_SIZE];
    char trusted[MODULE_SIG_KEY_IDS_TEXT_SIZE];
};

// What the check of the file at the narrow drive path found: MODULE_SIG_OK, or the reason it
// refused. Logs nothing: `smtool verify` tells the reason for the same file. It runs in the
// shared buffer (common/shared_buffer.h); while another holds it the check cannot run
// (MODULE_SIG_CRYPTO_UNAVAILABLE, after the buffer's own log line). When version is
// not null it receives the version of the trusted comment and the digest of the signatures for
// MODULE_SIG_OK, and {MODULE_VERSION_NONE, 0, zeros} for every refusal: only a verified
// comment says anything. When key_ids is not null it receives the ids of a refusal, and "" for
// both after MODULE_SIG_OK.
ModuleSigResult module_origin_check(const char *narrow_path, SignedVersion *version = nullptr,
                                    ModuleKeyIds *key_ids = nullptr);

// Whether a refusal is about the file itself (its size, its block, its signature), so no
// later check can accept it. A file that could not be read, a key that is missing or does
// not parse, and a crypto port that failed say nothing about the file; neither does a
// result this list does not know.
bool module_refusal_is_definite(ModuleSigResult result);
