// The module check's decisions, with the real crypto: every prefix of each seed of
// fuzz/corpus/module_signature as a module file (the check against the fuzz targets' key, the
// block alone, the text and the public key parsers, the BLAKE2b-512 of the prefix), modules
// signed here from a fixed seed and then damaged, and numbers at the edges of 32 bits: the
// block's length field, the file's size, and the version field of the trusted comment.
#include <cstring>
#include <string>
#include <vector>

#include "decisions.h"
#include "module_check/module_signature.h"
#include "module_check/module_version.h"
#include "platform/sig_crypto.h"
#include "support/signed_module.h"

namespace module_signature_decisions {

namespace sm = test::signed_module;
using decisions::line;

// The fuzz targets' key: its secret half was thrown away when it was made.
const char FUZZ_KEY[] = "untrusted comment: minisign public key BD92FAB0887980F\n"
                        "RWQPmIcIqy/ZC6VHrWJxQVeWCsF8L8nPwweRtrluKAgEpnOzp6Rrsmdl\n";

// A file of size bytes: zeros, then tail at its end.
struct File {
    const uint8_t *tail;
    uint32_t tail_len;
    uint32_t size;
};

int32_t read_file(void *ctx, uint32_t offset, uint8_t *buf, uint32_t len) {
    const File *file = static_cast<const File *>(ctx);
    if (offset > file->size || len > file->size - offset) {
        return -1;
    }
    const uint32_t tail_at = file->size - file->tail_len;
    for (uint32_t i = 0; i < len; ++i) {
        uint32_t at = offset + i;
        buf[i] = at < tail_at ? 0 : file->tail[at - tail_at];
    }
    return static_cast<int32_t>(len);
}

ModuleSignature g_sig;

std::string version_text(const char *comment, uint32_t len) {
    uint32_t version = 0;
    ModuleVersionResult result = module_version_parse(comment, len, &version);
    return std::to_string(result) + "/" + std::to_string(version);
}

// What a parsed block holds.
std::string fields(const ModuleSignature &sig) {
    char key_id[MODULE_SIG_KEY_ID_HEX_SIZE];
    module_sig_key_id_hex(sig.key_id, key_id);
    std::string out = " payload=" + std::to_string(sig.payload_size) +
                      " block=" + std::to_string(sig.block_size) + " algorithm=\"" +
                      decisions::printable(sig.algorithm, strnlen(sig.algorithm, 2)) +
                      "\" key_id=" + key_id + " signature=" + decisions::hex(sig.signature, 8) +
                      " global=" + decisions::hex(sig.global_signature, 8);
    if (sig.untrusted_comment != nullptr) {
        out += " untrusted=\"" +
               decisions::printable(sig.untrusted_comment, strlen(sig.untrusted_comment), 40) +
               "\"";
    }
    if (sig.trusted_comment != nullptr) {
        out += " trusted=\"" +
               decisions::printable(sig.trusted_comment, sig.trusted_comment_len, 40) +
               "\" trusted_len=" + std::to_string(sig.trusted_comment_len) +
               " version=" + version_text(sig.trusted_comment, sig.trusted_comment_len);
    }
    return out;
}

std::string result_text(ModuleSigResult result) {
    return std::to_string(result) + " (" + module_sig_reason(result) + ")";
}

// The check and the block reader on one file.
void check(const std::string &label, const File &file, const std::string &key) {
    decisions::count_input();
    ModuleReader reader = {const_cast<File *>(&file), read_file};
    ModuleSigResult verified = module_sig_verify(&reader, file.size, key.data(),
                                                 static_cast<uint32_t>(key.size()), &g_sig);
    std::string parsed = fields(g_sig);
    ModuleSigResult block = module_sig_read_block(&reader, file.size, &g_sig);
    line("%s: verify=%s read_block=%s%s", label.c_str(), result_text(verified).c_str(),
         result_text(block).c_str(), parsed.c_str());
}

void check_bytes(const std::string &label, const std::string &bytes, const std::string &key) {
    File file = {reinterpret_cast<const uint8_t *>(bytes.data()),
                 static_cast<uint32_t>(bytes.size()), static_cast<uint32_t>(bytes.size())};
    check(label, file, key);
}

// Every prefix of a seed: the check, the parsers, and the prefix's hash, taken from a copy of
// one running hash state.
void run_seed(const decisions::Seed &seed) {
    SigHashState running;
    sig_crypto_hash_init(&running);
    const char *text = reinterpret_cast<const char *>(seed.bytes.data());
    for (size_t n = 0; n <= seed.bytes.size(); ++n) {
        const std::string label = seed.name + " prefix " + std::to_string(n);
        File file = {seed.bytes.data(), static_cast<uint32_t>(n), static_cast<uint32_t>(n)};
        check(label, file, FUZZ_KEY);
        ModuleSigResult parsed = module_sig_parse_text(text, static_cast<uint32_t>(n), &g_sig);
        ModuleTrustedKeys keys;
        ModuleSigResult key_result =
            module_sig_parse_public_keys(text, static_cast<uint32_t>(n), &keys);
        char key_ids[MODULE_SIG_KEY_IDS_TEXT_SIZE];
        module_sig_key_ids_text(&keys, key_ids);
        SigHashState copy = running;
        uint8_t hash[MODULE_SIG_HASH_BYTES];
        bool hashed = sig_crypto_hash_final(&copy, hash);
        line("%s: parse_text=%s parse_keys=%s keys=%u key_ids=%s key=%s blake2b=%s", label.c_str(),
             result_text(parsed).c_str(), result_text(key_result).c_str(),
             static_cast<unsigned>(keys.count), key_ids,
             decisions::hex(keys.keys[0].key, 8).c_str(),
             hashed ? decisions::hex(hash, 16).c_str() : "-");
        if (n < seed.bytes.size()) {
            sig_crypto_hash_update(&running, seed.bytes.data() + n, 1);
        }
    }
}

std::string replaced(std::string text, const std::string &from, const std::string &to) {
    size_t at = text.find(from);
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// A module signed with the signer, and the same module damaged one way at a time.
void run_signed(const std::string &name, const std::string &payload, const sm::Signer &signer,
                const sm::Signer &other) {
    const std::string key = sm::public_key_text(signer);
    const std::string trusted = "version=7 module " + name;
    const std::string text = sm::text_with_comment(signer, payload, trusted);
    const std::string good = sm::module_file(payload, text);
    const std::string label = "signed " + name;
    check_bytes(label + " whole", good, key);
    check_bytes(label + " other key", good, sm::public_key_text(other));
    // Key lists: the signer second, after a key of the same id; and a list with one key too many.
    check_bytes(label + " other key then signer", good, sm::public_key_text(other) + key);
    check_bytes(label + " signer then other key", good, key + "\n" + sm::public_key_text(other));
    check_bytes(label + " five keys", good,
                key + key + sm::public_key_text(other) + key + sm::public_key_text(other));
    check_bytes(label + " one byte short", good.substr(0, good.size() - 1), key);
    check_bytes(label + " one byte more", good + "x", key);
    if (!payload.empty()) {
        std::string first = good;
        first[0] = static_cast<char>(first[0] ^ 0x01);
        check_bytes(label + " first payload byte", first, key);
        std::string last = good;
        last[payload.size() - 1] = static_cast<char>(last[payload.size() - 1] ^ 0x80);
        check_bytes(label + " last payload byte", last, key);
    }
    // The signature line's last full digit group, and the trusted comment.
    size_t line_end = text.find('\n', text.find('\n') + 1);
    std::string digit = good;
    size_t at = payload.size() + line_end - 5;
    digit[at] = digit[at] == 'A' ? 'B' : 'A';
    check_bytes(label + " signature digit", digit, key);
    check_bytes(label + " trusted comment",
                sm::module_file(payload, replaced(text, trusted, "version=8 module " + name)), key);
}

void run_edges(const sm::Signer &signer) {
    const std::string key = sm::public_key_text(signer);
    const std::string payload = "a module of a few bytes\n";
    const std::string good = sm::module_file(payload, sm::good_text(signer, payload));
    const std::string block = good.substr(payload.size());
    for (uint32_t value : decisions::edge_u32()) {
        const std::string e = std::to_string(value);
        // The block's length field.
        std::string length = good;
        for (int i = 0; i < 4; ++i) {
            length[good.size() - 12 + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
        }
        check_bytes("edge length " + e, length, key);
        // The file's size, its block at the end: the check itself only where the hash of the
        // zeros before it stays quick, the block reader at every size.
        if (value >= block.size()) {
            File file = {reinterpret_cast<const uint8_t *>(block.data()),
                         static_cast<uint32_t>(block.size()), value};
            if (value <= (1u << 17) + 1) {
                check("edge size " + e, file, key);
            } else {
                decisions::count_input();
                ModuleReader reader = {&file, read_file};
                ModuleSigResult result = module_sig_read_block(&reader, value, &g_sig);
                line("edge size %s: read_block=%s payload=%u block=%u", e.c_str(),
                     result_text(result).c_str(), static_cast<unsigned>(g_sig.payload_size),
                     static_cast<unsigned>(g_sig.block_size));
            }
        }
    }
    for (const decisions::EdgeNumber &number : decisions::edge_numbers()) {
        const std::string &e = number.text;
        for (const std::string &comment :
             {"version=" + e, "store 1.4\tversion=" + e, "version=" + e + " version=1",
              "version=+" + e, "version=0" + e, "version=" + e + "x", "xversion=" + e}) {
            decisions::count_input();
            line("edge comment \"%s\": version=%s", comment.c_str(),
                 version_text(comment.data(), static_cast<uint32_t>(comment.size())).c_str());
        }
        decisions::count_input();
        uint32_t value = 0;
        bool read = module_version_number(e.data(), static_cast<uint32_t>(e.size()), &value);
        line("edge number %s: %d/%u", e.c_str(), read ? 1 : 0, static_cast<unsigned>(value));
    }
}

} // namespace module_signature_decisions
using namespace module_signature_decisions;

int main(int argc, char **argv) {
    if (!sig_crypto_init()) {
        line("crypto port did not start");
        return 1;
    }
    const sm::Signer signer = sm::make_signer(0x5a, 0x10);
    const sm::Signer other = sm::make_signer(0x5b, 0x10); // the same key id, another key
    std::vector<decisions::Seed> seeds = decisions::read_seeds(argc, argv);
    for (const decisions::Seed &seed : seeds) {
        run_seed(seed);
    }
    run_signed("empty", "", signer, other);
    for (const decisions::Seed &seed : seeds) {
        run_signed(seed.name, std::string(seed.bytes.begin(), seed.bytes.end()), signer, other);
    }
    std::string large(100 * 1024 + 3, '\0');
    for (size_t i = 0; i < large.size(); ++i) {
        large[i] = static_cast<char>(i * 131 + (i >> 9));
    }
    run_signed("large", large, signer, other);
    run_edges(signer);
    return decisions::finish();
}
