#include "module_check/module_signature.h"

#include <string.h>

#include "platform/sig_crypto.h"

namespace {

const char UNTRUSTED_PREFIX[] = "untrusted comment: ";
const char TRUSTED_PREFIX[] = "trusted comment: ";
const uint32_t UNTRUSTED_PREFIX_LEN = sizeof UNTRUSTED_PREFIX - 1;
const uint32_t TRUSTED_PREFIX_LEN = sizeof TRUSTED_PREFIX - 1;
const uint32_t ALGORITHM_BYTES = 2;
// The decoded signature line: algorithm, key id, signature.
const uint32_t SIGNATURE_LINE_BYTES =
    ALGORITHM_BYTES + MODULE_SIG_KEY_ID_BYTES + MODULE_SIG_SIGNATURE_BYTES;
// The decoded public key line: algorithm, key id, key.
const uint32_t PUBLIC_KEY_LINE_BYTES =
    ALGORITHM_BYTES + MODULE_SIG_KEY_ID_BYTES + MODULE_SIG_PUBLIC_KEY_BYTES;
const uint32_t SIGNATURE_LINES = 4;

static_assert(sizeof MODULE_SIG_MAGIC - 1 == MODULE_SIG_MAGIC_SIZE, "magic size");
static_assert(PUBLIC_KEY_LINE_BYTES <= MODULE_SIG_DECODE_MAX, "decode buffer");

#define MODULE_SIG_RESULT_TEXT(name, text) text,
const char *const REASONS[] = {MODULE_SIG_RESULT_LIST(MODULE_SIG_RESULT_TEXT)};
#undef MODULE_SIG_RESULT_TEXT
static_assert(sizeof REASONS / sizeof REASONS[0] == MODULE_SIG_RESULT_COUNT,
              "every result has a text");

// One line of a text, without its "\n" or "\r\n".
struct Line {
    uint32_t start;
    uint32_t len;
    bool ended; // a "\n" closed it
};

// Splits the line that starts at *pos off text[0, text_len); false when nothing is left.
bool take_line(const char *text, uint32_t text_len, uint32_t *pos, Line *line) {
    if (*pos >= text_len) {
        return false;
    }
    const char *start = text + *pos;
    uint32_t left = text_len - *pos;
    const char *newline = static_cast<const char *>(memchr(start, '\n', left));
    uint32_t len = newline != nullptr ? static_cast<uint32_t>(newline - start) : left;
    line->start = *pos;
    line->ended = newline != nullptr;
    *pos += len + (line->ended ? 1 : 0);
    if (len > 0 && start[len - 1] == '\r') {
        --len;
    }
    line->len = len;
    return true;
}

bool starts_with(const char *text, uint32_t len, const char *prefix, uint32_t prefix_len) {
    return len >= prefix_len && memcmp(text, prefix, prefix_len) == 0;
}

// The value of one digit of the standard base64 alphabet, or -1.
int32_t base64_digit(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    return c == '/' ? 63 : -1;
}

// Decodes base64 as minisign writes it: whole groups of four digits, "=" only as the padding
// of the last group, no spare bit set, nothing else on the line. At most cap bytes go to out.
bool decode_base64(const char *b64, uint32_t len, uint8_t *out, uint32_t cap, uint32_t *out_len) {
    if (len % 4 != 0) {
        return false;
    }
    uint32_t padding = 0;
    if (len > 0 && b64[len - 1] == '=') {
        padding = b64[len - 2] == '=' ? 2 : 1;
    }
    uint32_t bits = 0; // decoded bits not yet written out, fewer than 8
    uint32_t acc = 0;
    uint32_t count = 0;
    for (uint32_t i = 0; i < len - padding; ++i) {
        int32_t digit = base64_digit(b64[i]);
        if (digit < 0) {
            return false;
        }
        acc = (acc << 6 | static_cast<uint32_t>(digit)) & 0x3FFFu;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            if (count == cap) {
                return false;
            }
            out[count++] = static_cast<uint8_t>(acc >> bits);
        }
    }
    // One "=" leaves 2 spare bits, two leave 4: a canonical encoder writes them as zero.
    if ((acc & ((1u << bits) - 1)) != 0) {
        return false;
    }
    *out_len = count;
    return true;
}

// Decodes one base64 line of exactly want bytes into out.
ModuleSigResult decode_line(const char *b64, uint32_t len, uint8_t *out, uint32_t want) {
    uint8_t decoded[MODULE_SIG_DECODE_MAX];
    uint32_t decoded_len = 0;
    if (!decode_base64(b64, len, decoded, sizeof decoded, &decoded_len)) {
        return MODULE_SIG_BAD_BASE64;
    }
    if (decoded_len != want) {
        return MODULE_SIG_BAD_LENGTH;
    }
    memcpy(out, decoded, want);
    return MODULE_SIG_OK;
}

// Reads exactly len bytes at offset; a reader that reports more than it was asked for is
// treated as failing.
bool read_exact(const ModuleReader *reader, uint32_t offset, uint8_t *buf, uint32_t len) {
    while (len > 0) {
        int32_t got = reader->read(reader->ctx, offset, buf, len);
        if (got <= 0 || static_cast<uint32_t>(got) > len) {
            return false;
        }
        offset += static_cast<uint32_t>(got);
        buf += got;
        len -= static_cast<uint32_t>(got);
    }
    return true;
}

// Parses the text_len bytes in sig->text (followed by a zero byte): four lines, the last
// one may lack its line end, nothing after it. Ends each line with a zero byte in place.
ModuleSigResult parse_text_in_place(ModuleSignature *sig, uint32_t text_len) {
    char *text = sig->text;
    if (memchr(text, '\0', text_len) != nullptr) {
        return MODULE_SIG_BLOCK_MALFORMED;
    }
    Line lines[SIGNATURE_LINES];
    uint32_t pos = 0;
    for (uint32_t i = 0; i < SIGNATURE_LINES; ++i) {
        if (!take_line(text, text_len, &pos, &lines[i]) ||
            (!lines[i].ended && i + 1 < SIGNATURE_LINES)) {
            return MODULE_SIG_BLOCK_CUT_SHORT;
        }
    }
    if (pos != text_len) {
        return MODULE_SIG_BLOCK_MALFORMED;
    }
    for (const Line &line : lines) {
        text[line.start + line.len] = '\0';
    }
    const Line &untrusted = lines[0];
    const Line &signature = lines[1];
    const Line &trusted = lines[2];
    const Line &global = lines[3];
    if (!starts_with(text + untrusted.start, untrusted.len, UNTRUSTED_PREFIX,
                     UNTRUSTED_PREFIX_LEN) ||
        !starts_with(text + trusted.start, trusted.len, TRUSTED_PREFIX, TRUSTED_PREFIX_LEN)) {
        return MODULE_SIG_BLOCK_MALFORMED;
    }

    uint8_t decoded[SIGNATURE_LINE_BYTES];
    ModuleSigResult result =
        decode_line(text + signature.start, signature.len, decoded, SIGNATURE_LINE_BYTES);
    if (result != MODULE_SIG_OK) {
        return result;
    }
    memcpy(sig->algorithm, decoded, ALGORITHM_BYTES);
    sig->algorithm[ALGORITHM_BYTES] = '\0';
    memcpy(sig->key_id, decoded + ALGORITHM_BYTES, MODULE_SIG_KEY_ID_BYTES);
    memcpy(sig->signature, decoded + ALGORITHM_BYTES + MODULE_SIG_KEY_ID_BYTES,
           MODULE_SIG_SIGNATURE_BYTES);
    result = decode_line(text + global.start, global.len, sig->global_signature,
                         MODULE_SIG_SIGNATURE_BYTES);
    if (result != MODULE_SIG_OK) {
        return result;
    }

    sig->untrusted_comment = text + untrusted.start + UNTRUSTED_PREFIX_LEN;
    const uint32_t comment_len = trusted.len - TRUSTED_PREFIX_LEN;
    if (comment_len > MODULE_SIG_TRUSTED_COMMENT_MAX) {
        return MODULE_SIG_COMMENT_TOO_LONG;
    }
    // The comment is kept where the global signature's message needs it anyway, so text is
    // free for the payload pass.
    char *comment = reinterpret_cast<char *>(sig->global_message + MODULE_SIG_SIGNATURE_BYTES);
    memcpy(sig->global_message, sig->signature, MODULE_SIG_SIGNATURE_BYTES);
    memcpy(comment, text + trusted.start + TRUSTED_PREFIX_LEN, comment_len);
    comment[comment_len] = '\0';
    sig->trusted_comment = comment;
    sig->trusted_comment_len = comment_len;
    return MODULE_SIG_OK;
}

// The check's result for a verdict of the crypto port: a check that could not run is not a
// signature that does not verify.
ModuleSigResult verdict(SigCryptoVerdict found, ModuleSigResult not_verified) {
    switch (found) {
    case SIG_CRYPTO_VALID:
        return MODULE_SIG_OK;
    case SIG_CRYPTO_INVALID:
        return not_verified;
    default:
        return MODULE_SIG_CRYPTO_UNAVAILABLE;
    }
}

// BLAKE2b-512 of the first payload_size bytes, read in fixed chunks through the block's text,
// which is parsed by now: the untrusted comment there goes.
ModuleSigResult hash_payload(const ModuleReader *reader, ModuleSignature *sig,
                             uint8_t hash[MODULE_SIG_HASH_BYTES]) {
    // A hash that could not be made says nothing about the file.
    if (!sig_crypto_hash_init(&sig->hash_state)) {
        return MODULE_SIG_CRYPTO_UNAVAILABLE;
    }
    sig->untrusted_comment = nullptr;
    uint8_t *chunk = reinterpret_cast<uint8_t *>(sig->text);
    uint32_t offset = 0;
    while (offset < sig->payload_size) {
        uint32_t left = sig->payload_size - offset;
        uint32_t len = left < sizeof sig->text ? left : sizeof sig->text;
        if (!read_exact(reader, offset, chunk, len)) {
            return MODULE_SIG_READ_FAILED;
        }
        if (!sig_crypto_hash_update(&sig->hash_state, chunk, len)) {
            return MODULE_SIG_CRYPTO_UNAVAILABLE;
        }
        offset += len;
    }
    if (!sig_crypto_hash_final(&sig->hash_state, hash)) {
        return MODULE_SIG_CRYPTO_UNAVAILABLE;
    }
    return MODULE_SIG_OK;
}

} // namespace

ModuleSigResult module_sig_parse_public_keys(const char *key_text, uint32_t key_len,
                                             ModuleTrustedKeys *keys) {
    memset(keys, 0, sizeof *keys);
    // A resource may be stored with a closing zero byte.
    while (key_text != nullptr && key_len > 0 && key_text[key_len - 1] == '\0') {
        --key_len;
    }
    if (key_text == nullptr) {
        return MODULE_SIG_NO_PUBLIC_KEY;
    }
    if (key_len > MODULE_SIG_PUBLIC_KEY_TEXT_MAX || memchr(key_text, '\0', key_len) != nullptr) {
        return MODULE_SIG_BAD_PUBLIC_KEY;
    }
    uint32_t found = 0;
    bool commented = false; // a comment line waits for its key line
    uint32_t pos = 0;
    Line line;
    while (take_line(key_text, key_len, &pos, &line)) {
        const char *start = key_text + line.start;
        if (line.len == 0 && !commented) {
            continue;
        }
        if (starts_with(start, line.len, UNTRUSTED_PREFIX, UNTRUSTED_PREFIX_LEN) && !commented) {
            commented = true;
            continue;
        }
        uint8_t decoded[PUBLIC_KEY_LINE_BYTES];
        if (decode_line(start, line.len, decoded, PUBLIC_KEY_LINE_BYTES) != MODULE_SIG_OK ||
            memcmp(decoded, "Ed", ALGORITHM_BYTES) != 0) {
            return MODULE_SIG_BAD_PUBLIC_KEY;
        }
        if (found == MODULE_TRUST_KEYS_MAX) {
            return MODULE_SIG_TOO_MANY_KEYS;
        }
        ModulePublicKey &key = keys->keys[found++];
        memcpy(key.key_id, decoded + ALGORITHM_BYTES, MODULE_SIG_KEY_ID_BYTES);
        memcpy(key.key, decoded + ALGORITHM_BYTES + MODULE_SIG_KEY_ID_BYTES,
               MODULE_SIG_PUBLIC_KEY_BYTES);
        commented = false;
    }
    if (commented) {
        return MODULE_SIG_BAD_PUBLIC_KEY; // a comment whose key is missing
    }
    if (found == 0) {
        return MODULE_SIG_NO_PUBLIC_KEY;
    }
    keys->count = found;
    return MODULE_SIG_OK;
}

void module_sig_key_ids_text(const ModuleTrustedKeys *keys,
                             char out[MODULE_SIG_KEY_IDS_TEXT_SIZE]) {
    uint32_t len = 0;
    out[0] = '\0';
    for (uint32_t i = 0; i < keys->count && i < MODULE_TRUST_KEYS_MAX; ++i) {
        if (i > 0) {
            memcpy(out + len, ", ", 2);
            len += 2;
        }
        module_sig_key_id_hex(keys->keys[i].key_id, out + len);
        len += static_cast<uint32_t>(strlen(out + len));
    }
}

ModuleSigResult module_sig_parse_text(const char *text, uint32_t text_len, ModuleSignature *sig) {
    memset(sig, 0, sizeof *sig);
    if (text == nullptr || text_len == 0) {
        return MODULE_SIG_BLOCK_CUT_SHORT;
    }
    if (text_len > MODULE_SIG_TEXT_MAX) {
        return MODULE_SIG_BLOCK_TOO_LARGE;
    }
    memcpy(sig->text, text, text_len);
    sig->text[text_len] = '\0';
    return parse_text_in_place(sig, text_len);
}

ModuleSigResult module_sig_read_block(const ModuleReader *reader, uint32_t file_size,
                                      ModuleSignature *sig) {
    memset(sig, 0, sizeof *sig);
    if (reader == nullptr || reader->read == nullptr) {
        return MODULE_SIG_READ_FAILED;
    }
    if (file_size == 0) {
        return MODULE_SIG_EMPTY_FILE;
    }
    // Offsets stay within what the platform's signed seek can reach.
    if (file_size > 0x7FFFFFFFu) {
        return MODULE_SIG_FILE_TOO_LARGE;
    }
    if (file_size < MODULE_SIG_TRAILER_SIZE) {
        return MODULE_SIG_NO_BLOCK;
    }
    uint8_t trailer[MODULE_SIG_TRAILER_SIZE];
    if (!read_exact(reader, file_size - MODULE_SIG_TRAILER_SIZE, trailer, sizeof trailer)) {
        return MODULE_SIG_READ_FAILED;
    }
    if (memcmp(trailer + 4, MODULE_SIG_MAGIC, MODULE_SIG_MAGIC_SIZE) != 0) {
        return MODULE_SIG_NO_BLOCK;
    }
    uint32_t text_len = static_cast<uint32_t>(trailer[0]) | static_cast<uint32_t>(trailer[1]) << 8 |
                        static_cast<uint32_t>(trailer[2]) << 16 |
                        static_cast<uint32_t>(trailer[3]) << 24;
    if (text_len > MODULE_SIG_TEXT_MAX) {
        return MODULE_SIG_BLOCK_TOO_LARGE;
    }
    if (text_len > file_size - MODULE_SIG_TRAILER_SIZE) {
        return MODULE_SIG_BLOCK_OUTSIDE_FILE;
    }
    if (text_len == 0) {
        return MODULE_SIG_BLOCK_CUT_SHORT;
    }
    sig->payload_size = file_size - MODULE_SIG_TRAILER_SIZE - text_len;
    sig->block_size = text_len + MODULE_SIG_TRAILER_SIZE;
    if (!read_exact(reader, sig->payload_size, reinterpret_cast<uint8_t *>(sig->text), text_len)) {
        return MODULE_SIG_READ_FAILED;
    }
    sig->text[text_len] = '\0';
    return parse_text_in_place(sig, text_len);
}

ModuleSigResult module_sig_verify(const ModuleReader *reader, uint32_t file_size,
                                  const char *key_text, uint32_t key_len, ModuleSignature *sig) {
    if (!sig_crypto_init()) {
        memset(sig, 0, sizeof *sig);
        return MODULE_SIG_CRYPTO_UNAVAILABLE;
    }
    ModuleTrustedKeys keys;
    ModuleSigResult result = module_sig_parse_public_keys(key_text, key_len, &keys);
    if (result != MODULE_SIG_OK) {
        memset(sig, 0, sizeof *sig);
        return result;
    }
    result = module_sig_read_block(reader, file_size, sig);
    if (result != MODULE_SIG_OK) {
        return result;
    }
    if (memcmp(sig->algorithm, "Ed", sizeof sig->algorithm) == 0) {
        return MODULE_SIG_LEGACY_ALGORITHM;
    }
    if (memcmp(sig->algorithm, "ED", sizeof sig->algorithm) != 0) {
        return MODULE_SIG_UNKNOWN_ALGORITHM;
    }
    bool named = false;
    for (uint32_t i = 0; i < keys.count; ++i) {
        named = named || memcmp(sig->key_id, keys.keys[i].key_id, MODULE_SIG_KEY_ID_BYTES) == 0;
    }
    if (!named) {
        return MODULE_SIG_KEY_ID_MISMATCH;
    }
    uint8_t hash[MODULE_SIG_HASH_BYTES];
    result = hash_payload(reader, sig, hash);
    if (result != MODULE_SIG_OK) {
        return result;
    }
    // Ids are the keys' own choice, not a proof: every key of the id is tried, the first that
    // verifies the signature decides.
    result = MODULE_SIG_BAD_SIGNATURE;
    for (uint32_t i = 0; i < keys.count && result == MODULE_SIG_BAD_SIGNATURE; ++i) {
        const ModulePublicKey &key = keys.keys[i];
        if (memcmp(sig->key_id, key.key_id, MODULE_SIG_KEY_ID_BYTES) != 0) {
            continue;
        }
        result = verdict(sig_crypto_verify(sig->signature, hash, sizeof hash, key.key),
                         MODULE_SIG_BAD_SIGNATURE);
        if (result == MODULE_SIG_OK) {
            result = verdict(
                sig_crypto_verify(sig->global_signature, sig->global_message,
                                  MODULE_SIG_SIGNATURE_BYTES + sig->trusted_comment_len, key.key),
                MODULE_SIG_BAD_GLOBAL_SIGNATURE);
        }
    }
    return result;
}

void module_sig_key_id_hex(const uint8_t key_id[MODULE_SIG_KEY_ID_BYTES],
                           char out[MODULE_SIG_KEY_ID_HEX_SIZE]) {
    static const char DIGITS[] = "0123456789ABCDEF";
    // minisign shows the id as a little-endian 64-bit number in hex, without leading zeros.
    uint32_t len = 0;
    for (uint32_t i = 0; i < 2 * MODULE_SIG_KEY_ID_BYTES; ++i) {
        uint8_t byte = key_id[MODULE_SIG_KEY_ID_BYTES - 1 - i / 2];
        uint8_t digit = (i % 2 == 0) ? byte >> 4 : byte & 0x0F;
        if (len > 0 || digit != 0 || i + 1 == 2 * MODULE_SIG_KEY_ID_BYTES) {
            out[len++] = DIGITS[digit];
        }
    }
    out[len] = '\0';
}

void module_sig_digest(const ModuleSignature *sig, uint8_t out[MODULE_SIG_DIGEST_BYTES]) {
    uint64_t hash = 0xCBF29CE484222325u;
    const uint8_t *parts[2] = {sig->signature, sig->global_signature};
    for (const uint8_t *part : parts) {
        for (uint32_t i = 0; i < MODULE_SIG_SIGNATURE_BYTES; ++i) {
            hash = (hash ^ part[i]) * 0x100000001B3u;
        }
    }
    for (uint32_t i = 0; i < MODULE_SIG_DIGEST_BYTES; ++i) {
        out[i] = static_cast<uint8_t>(hash >> (8 * i));
    }
}

const char *module_sig_reason(ModuleSigResult result) {
    if (result < 0 || result >= MODULE_SIG_RESULT_COUNT) {
        return "unknown result";
    }
    return REASONS[result];
}
