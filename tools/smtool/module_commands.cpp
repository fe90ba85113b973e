#include "module_commands.h"

#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "core/terminal_text.h"
#include "file_io.h"
#include "minisign_keys.h"
#include "storage/module_signature.h"
#include "storage/module_version.h"
#include "tool_error.h"

namespace smtool {

namespace {

const size_t COPY_CHUNK = 64 * 1024;
// The verifier reads offsets as a signed 32-bit number, so a module stays below 2 GiB.
const uint64_t MODULE_MAX = 0x7FFFFFFF;
const uint64_t PAYLOAD_MAX = MODULE_MAX - MODULE_SIG_BLOCK_MAX;

std::string base64(const unsigned char *data, size_t len) {
    std::string out(sodium_base64_ENCODED_LEN(len, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), data, len, sodium_base64_VARIANT_ORIGINAL);
    out.resize(std::strlen(out.c_str()));
    return out;
}

// The block after the payload: the text, its length as u32 little-endian, the magic.
std::string block_for(const std::string &text) {
    if (text.size() > MODULE_SIG_TEXT_MAX) {
        throw ToolError("the signature text is larger than " + std::to_string(MODULE_SIG_TEXT_MAX) +
                        " bytes");
    }
    std::string block = text;
    uint32_t len = static_cast<uint32_t>(text.size());
    for (int i = 0; i < 4; ++i) {
        block += static_cast<char>((len >> (8 * i)) & 0xFF);
    }
    return block + MODULE_SIG_MAGIC;
}

int32_t read_fd(void *ctx, uint32_t offset, uint8_t *buf, uint32_t len) {
    const Fd *fd = static_cast<const Fd *>(ctx);
    ssize_t n = pread(fd->get(), buf, len, static_cast<off_t>(offset));
    return n < 0 ? -1 : static_cast<int32_t>(n);
}

std::unique_ptr<ModuleSignature> new_signature() {
    return std::make_unique<ModuleSignature>();
}

// The signature block of an open module; a file without a good block is an error.
std::unique_ptr<ModuleSignature> read_block(const Fd &fd, const std::string &path) {
    uint64_t size = file_size(fd, path);
    auto sig = new_signature();
    ModuleReader reader = {const_cast<Fd *>(&fd), read_fd};
    ModuleSigResult result =
        size > MODULE_MAX ? MODULE_SIG_FILE_TOO_LARGE
                          : module_sig_read_block(&reader, static_cast<uint32_t>(size), sig.get());
    if (result != MODULE_SIG_OK) {
        throw ToolError(path + ": " + module_sig_reason(result));
    }
    return sig;
}

ModuleSigResult verify_fd(const Fd &fd, const std::string &path, const std::string &key_text,
                          ModuleSignature *sig) {
    uint64_t size = file_size(fd, path);
    if (size > MODULE_MAX) {
        return MODULE_SIG_FILE_TOO_LARGE;
    }
    ModuleReader reader = {const_cast<Fd *>(&fd), read_fd};
    return module_sig_verify(&reader, static_cast<uint32_t>(size), key_text.data(),
                             static_cast<uint32_t>(key_text.size()), sig);
}

// Opens the payload and refuses one too large for a module before anything is copied.
Fd open_payload(const std::string &payload_path) {
    Fd in = open_for_reading(payload_path);
    if (file_size(in, payload_path) > PAYLOAD_MAX) {
        throw ToolError(payload_path + " is too large for a module (2 GiB at most)");
    }
    return in;
}

// Copies the payload into out, feeding every byte to hash when given; returns its size.
uint64_t copy_payload(const Fd &in, const std::string &payload_path, AtomicFile &out,
                      crypto_generichash_state *hash) {
    std::vector<unsigned char> chunk(COPY_CHUNK);
    uint64_t total = 0;
    for (;;) {
        size_t n = read_at(in, payload_path, total, chunk.data(), chunk.size());
        if (n == 0) {
            return total;
        }
        total += n;
        // The file may grow while it is read.
        if (total > PAYLOAD_MAX) {
            throw ToolError(payload_path + " is too large for a module (2 GiB at most)");
        }
        if (hash != nullptr) {
            crypto_generichash_update(hash, chunk.data(), n);
        }
        out.write(chunk.data(), n);
    }
}

void check_trusted_comment(const std::string &comment) {
    if (comment.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
        throw ToolError("the trusted comment must be one line");
    }
    if (comment.size() > MODULE_SIG_TRUSTED_COMMENT_MAX) {
        throw ToolError("the trusted comment is longer than " +
                        std::to_string(MODULE_SIG_TRUSTED_COMMENT_MAX) + " bytes");
    }
}

const char MALFORMED_VERSION[] = "the trusted comment's version= field is malformed";

std::string version_rule() {
    return "one field, a decimal from 0 to " + std::to_string(MODULE_VERSION_MAX) +
           " without leading zeros";
}

// The version in a trusted comment; a malformed version= field is an error.
uint32_t version_of(const char *comment, size_t len, const std::string &where) {
    uint32_t version = 0;
    if (module_version_parse(comment, static_cast<uint32_t>(len), &version) ==
        MODULE_VERSION_MALFORMED) {
        throw ToolError(where + MALFORMED_VERSION + " (" + version_rule() + ")");
    }
    return version;
}

std::string default_trusted_comment(const std::string &module_path) {
    return "timestamp:" + std::to_string(static_cast<long long>(std::time(nullptr))) +
           "\tfile:" + base_name(module_path) + "\thashed";
}

std::string signature_text(const SecretKey &key, const unsigned char hash[64],
                           const std::string &trusted_comment) {
    unsigned char line[2 + 8 + crypto_sign_BYTES];
    std::memcpy(line, "ED", 2);
    std::memcpy(line + 2, key.key_id.data(), key.key_id.size());
    unsigned char *signature = line + 10;
    crypto_sign_detached(signature, nullptr, hash, 64, key.key.data());
    std::string global_message(reinterpret_cast<const char *>(signature), crypto_sign_BYTES);
    global_message += trusted_comment;
    unsigned char global[crypto_sign_BYTES];
    crypto_sign_detached(global, nullptr,
                         reinterpret_cast<const unsigned char *>(global_message.data()),
                         global_message.size(), key.key.data());
    return "untrusted comment: signature from smtool secret key\n" + base64(line, sizeof line) +
           "\ntrusted comment: " + trusted_comment + "\n" + base64(global, sizeof global) + "\n";
}

// The trusted comment to sign: the given one or the default, with version=N in front when
// a version is given.
std::string trusted_comment_for(const SignOptions &options) {
    std::string comment =
        options.trusted_comment.value_or(default_trusted_comment(options.module_path));
    if (options.version) {
        uint32_t ignored = 0;
        if (module_version_parse(comment.data(), static_cast<uint32_t>(comment.size()), &ignored) !=
            MODULE_VERSION_NONE) {
            throw ToolError("--comment holds a version= field already: give the version either"
                            " there or with --version");
        }
        std::string field = MODULE_VERSION_FIELD + std::to_string(*options.version);
        comment = comment.empty() ? field : field + " " + comment;
    }
    check_trusted_comment(comment);
    version_of(comment.data(), comment.size(), "");
    return comment;
}

// The key id, trusted comment and version; the comment escaped for the terminal.
void print_signature(const ModuleSignature &sig, uint32_t version) {
    char key_id[MODULE_SIG_KEY_ID_HEX_SIZE];
    module_sig_key_id_hex(sig.key_id, key_id);
    std::printf("key id: %s\ntrusted comment: %s\nversion: %u\n", key_id,
                host::terminal_text(sig.trusted_comment).c_str(), version);
}

} // namespace

void sign_module(const SignOptions &options) {
    std::string trusted = trusted_comment_for(options);
    // The payload's size before the key: a refusal should not cost a password and seconds.
    Fd payload = open_payload(options.payload_path);
    SecretKey key = load_secret_key(options.key_path, options.password);

    AtomicFile out(options.module_path, 0666);
    crypto_generichash_state hash_state;
    crypto_generichash_init(&hash_state, nullptr, 0, 64);
    copy_payload(payload, options.payload_path, out, &hash_state);
    unsigned char hash[64];
    crypto_generichash_final(&hash_state, hash, sizeof hash);
    out.write(block_for(signature_text(key, hash, trusted)));

    // Check what was written with the launcher's own verifier before it replaces anything.
    unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
    crypto_sign_ed25519_sk_to_pk(public_key, key.key.data());
    std::string key_text = public_key_text(key.key_id, public_key);
    auto sig = new_signature();
    ModuleSigResult result = verify_fd(out.fd(), out.temp_path(), key_text, sig.get());
    if (result != MODULE_SIG_OK) {
        throw ToolError(std::string("the signed module does not verify: ") +
                        module_sig_reason(result));
    }
    out.commit(true);
    std::printf("signed %s with key %s\n", host::terminal_text(options.module_path).c_str(),
                key_id_hex(key.key_id).c_str());
}

void pack_module(const std::string &payload_path, const std::string &minisig_path,
                 const std::string &module_path) {
    std::string text = read_small_file(minisig_path, MODULE_SIG_TEXT_MAX);
    auto sig = new_signature();
    ModuleSigResult result =
        module_sig_parse_text(text.data(), static_cast<uint32_t>(text.size()), sig.get());
    if (result != MODULE_SIG_OK) {
        throw ToolError(minisig_path + ": " + module_sig_reason(result));
    }
    if (std::strcmp(sig->algorithm, "ED") != 0) {
        throw ToolError(minisig_path + ": " +
                        module_sig_reason(std::strcmp(sig->algorithm, "Ed") == 0
                                              ? MODULE_SIG_LEGACY_ALGORITHM
                                              : MODULE_SIG_UNKNOWN_ALGORITHM) +
                        " (sign without minisign's -l)");
    }
    // The launcher refuses a module with a malformed version, so no such module is made.
    version_of(sig->trusted_comment, sig->trusted_comment_len, minisig_path + ": ");
    Fd payload = open_payload(payload_path);
    AtomicFile out(module_path, 0666);
    copy_payload(payload, payload_path, out, nullptr);
    out.write(block_for(text));
    out.commit(true);
    char key_id[MODULE_SIG_KEY_ID_HEX_SIZE];
    module_sig_key_id_hex(sig->key_id, key_id);
    std::printf("packed %s with the signature of key %s\n",
                host::terminal_text(module_path).c_str(), key_id);
}

void verify_module(const std::string &public_key_path, const std::string &module_path) {
    std::string key_text = read_small_file(public_key_path, MODULE_SIG_PUBLIC_KEY_TEXT_MAX);
    Fd fd = open_for_reading(module_path);
    auto sig = new_signature();
    ModuleSigResult result = verify_fd(fd, module_path, key_text, sig.get());
    if (result != MODULE_SIG_OK) {
        throw ToolError(module_path + ": " + module_sig_reason(result));
    }
    uint32_t version =
        version_of(sig->trusted_comment, sig->trusted_comment_len, module_path + ": ");
    std::printf("%s: signature verifies\n", host::terminal_text(module_path).c_str());
    print_signature(*sig, version);
}

void inspect_module(const std::string &module_path) {
    Fd fd = open_for_reading(module_path);
    auto sig = read_block(fd, module_path);
    char key_id[MODULE_SIG_KEY_ID_HEX_SIZE];
    module_sig_key_id_hex(sig->key_id, key_id);
    const char *kind = std::strcmp(sig->algorithm, "ED") == 0   ? "prehashed"
                       : std::strcmp(sig->algorithm, "Ed") == 0 ? "legacy, refused"
                                                                : "unknown";
    uint32_t version = 0;
    std::string version_shown = module_version_parse(sig->trusted_comment, sig->trusted_comment_len,
                                                     &version) == MODULE_VERSION_MALFORMED
                                    ? std::string("malformed, refused (") + version_rule() + ")"
                                    : std::to_string(version);
    // Every text here comes from the file, the algorithm's two bytes included.
    std::printf("payload size: %u\nblock size: %u\nalgorithm: %s (%s)\nkey id: %s\n"
                "untrusted comment: %s\ntrusted comment: %s\nversion: %s\n",
                sig->payload_size, sig->block_size,
                host::terminal_text(std::string_view(sig->algorithm, 2)).c_str(), kind, key_id,
                host::terminal_text(sig->untrusted_comment).c_str(),
                host::terminal_text(sig->trusted_comment).c_str(), version_shown.c_str());
}

void extract_module(const std::string &module_path, const std::string &dir) {
    Fd fd = open_for_reading(module_path);
    auto sig = read_block(fd, module_path);
    if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
        throw ToolError(system_error_text("cannot create " + dir));
    }
    const std::string payload_path = dir + "/" + base_name(module_path) + ".payload";
    const std::string minisig_path = payload_path + ".minisig";

    AtomicFile payload(payload_path, 0666);
    std::vector<unsigned char> chunk(COPY_CHUNK);
    for (uint64_t done = 0; done < sig->payload_size;) {
        size_t want =
            static_cast<size_t>(std::min<uint64_t>(chunk.size(), sig->payload_size - done));
        size_t n = read_at(fd, module_path, done, chunk.data(), want);
        if (n == 0) {
            throw ToolError(module_path + ": " + module_sig_reason(MODULE_SIG_READ_FAILED));
        }
        payload.write(chunk.data(), n);
        done += n;
    }
    // The text as it stands in the block (the parse above ended its lines in place).
    std::string text(sig->block_size - MODULE_SIG_TRAILER_SIZE, '\0');
    if (read_at(fd, module_path, sig->payload_size, text.data(), text.size()) != text.size()) {
        throw ToolError(module_path + ": " + module_sig_reason(MODULE_SIG_READ_FAILED));
    }
    AtomicFile minisig(minisig_path, 0666);
    minisig.write(text);
    payload.commit(true);
    minisig.commit(true);
    std::printf("%s\n%s\n", host::terminal_text(payload_path).c_str(),
                host::terminal_text(minisig_path).c_str());
}

} // namespace smtool
