/*
 * Makes, checks, shows and splits signed modules: a payload followed by a block of signature text,
 * text length and magic. Signing and packing both copy the payload into an AtomicFile, append the
 * block, run the verifier over what was written and commit after it passes, so an earlier failure
 * throws before the commit. Signing hashes the payload during that copy and makes the text with
 * the secret key, while packing takes a finished minisign text. Verification holds each module
 * against one set of public keys. Inspection and extraction read the block without checking its
 * signatures. Refusals travel as ToolError.
 */
#include "module_commands.h"

#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "base/posix_io.h"
#include "base/terminal_text.h"
#include "command_line.h"
#include "file_io.h"
#include "file_kind.h"
#include "minisign_keys.h"
#include "module_check/module_signature.h"
#include "module_check/module_version.h"
#include "module_file.h"
#include "module_report.h"
#include "tool_error.h"

namespace smtool {

namespace {

// The check reads offsets as a signed 32-bit number, so a module stays below 2 GiB.
const uint64_t PAYLOAD_MAX = 0x7FFFFFFF - MODULE_SIG_BLOCK_MAX;

// The encoded length counts a closing NUL, which libsodium writes and the resize drops again. The
// 74-byte signature line gives a buffer of 101 and a string of 100 characters.
std::string base64(const unsigned char *data, size_t len) {
    std::string out(sodium_base64_ENCODED_LEN(len, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), data, len, sodium_base64_VARIANT_ORIGINAL);
    out.resize(std::strlen(out.c_str()));
    return out;
}

std::string key_id_text(const uint8_t key_id[MODULE_SIG_KEY_ID_BYTES]) {
    char hex[MODULE_SIG_KEY_ID_HEX_SIZE];
    module_sig_key_id_hex(key_id, hex);
    return hex;
}

// The block after the payload: the text, its length as u32 little-endian, the magic.
std::string block_for(const std::string &text) {
    // The limit is checked on the full size, before it is narrowed to the 32 bits that the length
    // field holds.
    if (text.size() > MODULE_SIG_TEXT_MAX) {
        throw ToolError("the signature text is larger than " + std::to_string(MODULE_SIG_TEXT_MAX) +
                        " bytes");
    }
    std::string block = text;
    uint32_t len = static_cast<uint32_t>(text.size());
    // Shifting puts the lowest byte first whatever the machine's own byte order: a text of 300
    // bytes (0x12C) gives 2C 01 00 00.
    for (int i = 0; i < 4; ++i) {
        block += static_cast<char>((len >> (8 * i)) & 0xFF);
    }
    return block + MODULE_SIG_MAGIC;
}

// A public key file: its text, as the launcher is given it, and the keys it holds.
struct PublicKeys {
    std::string path;
    // This text, not the parsed keys, is what the verifier is given; the parsed keys serve to look
    // up ids and word messages.
    std::string text;
    ModuleTrustedKeys keys;

    // The key of the id, or null.
    const ModulePublicKey *find(const uint8_t key_id[MODULE_SIG_KEY_ID_BYTES]) const {
        // A plain scan in file order, so if two keys share an id the first one is returned. The
        // pointer leads into this object and lives no longer than it does.
        for (uint32_t i = 0; i < keys.count; ++i) {
            if (std::memcmp(keys.keys[i].key_id, key_id, MODULE_SIG_KEY_ID_BYTES) == 0) {
                return &keys.keys[i];
            }
        }
        return nullptr;
    }
    // "PATH is key ID", or "PATH holds keys ID, ID".
    std::string says() const {
        char ids[MODULE_SIG_KEY_IDS_TEXT_SIZE];
        module_sig_key_ids_text(&keys, ids);
        return path + (keys.count == 1 ? " is key " : " holds keys ") + ids;
    }
};

PublicKeys read_public_keys(const std::string &path) {
    // The fields are filled in the order they are declared: path, then an empty text and zeroed
    // keys, both set below.
    PublicKeys pub{path, "", {}};
    Fd fd = open_for_reading(path);
    pub.text = read_key_file(fd, path, FileKind::PUBLIC_KEY, MODULE_SIG_PUBLIC_KEY_TEXT_MAX);
    ModuleSigResult result = module_sig_parse_public_keys(
        pub.text.data(), static_cast<uint32_t>(pub.text.size()), &pub.keys);
    // This result gets its own wording because the user needs to know the limit; other failures
    // use the shared reason text.
    if (result == MODULE_SIG_TOO_MANY_KEYS) {
        throw ToolError(path + ": more than " + std::to_string(MODULE_TRUST_KEYS_MAX) +
                        " public keys, the most a launcher holds");
    }
    if (result != MODULE_SIG_OK) {
        throw ToolError(path + ": " + module_sig_reason(result));
    }
    return pub;
}

// Why the check refused file with the public keys, naming the key ids where they differ.
std::string refusal_reason(const ModuleFile &file, ModuleSigResult result,
                           const ModuleSignature &sig, const PublicKeys &pub) {
    std::string text = file.reason(result);
    // The signature's key id is read for this one result. The caller therefore has to pass the
    // block it read itself, which verify_one does.
    if (result == MODULE_SIG_KEY_ID_MISMATCH) {
        text += ": signed with key " + key_id_text(sig.key_id) + ", " + pub.says();
    }
    return text;
}

// Opens the payload and refuses, before anything is copied, one too large for a module and
// one that is a signed module already (a second block would only bury the first).
Fd open_payload(const std::string &payload_path) {
    // The open descriptor is returned and later copied from, so the file that was judged here is
    // the file that is copied, even if the path is pointed elsewhere meanwhile.
    Fd in = open_for_reading(payload_path);
    // PAYLOAD_MAX already leaves room for the largest block, so a payload that passes still fits
    // the 32-bit offsets once its block is added.
    if (file_size(in, payload_path) > PAYLOAD_MAX) {
        throw ToolError(payload_path + " is too large for a module (2 GiB at most)");
    }
    if (kind_of_file(in, payload_path) == FileKind::SIGNED_MODULE) {
        throw ToolError(payload_path + " is a signed module already: sign its payload (smtool "
                                       "extract writes it)");
    }
    return in;
}

// Copies the payload into out, feeding every byte to hash when given; returns its size.
uint64_t copy_payload(const Fd &in, const std::string &payload_path, AtomicFile &out,
                      crypto_generichash_state *hash) {
    std::vector<unsigned char> chunk(READ_CHUNK);
    uint64_t total = 0;
    for (;;) {
        // The running total is also the offset of the next read, so a short read is simply
        // continued from where it stopped; zero bytes means the end of the file.
        size_t n = read_at(in, payload_path, total, chunk.data(), chunk.size());
        if (n == 0) {
            return total;
        }
        total += n;
        // The file may grow while it is read.
        if (total > PAYLOAD_MAX) {
            throw ToolError(payload_path + " is too large for a module (2 GiB at most)");
        }
        // The hash takes the same buffer that is written out. The signature thus covers the bytes
        // in the module, even if the source file changes during the copy. Packing passes null, as
        // its signature exists already.
        if (hash != nullptr) {
            crypto_generichash_update(hash, chunk.data(), n);
        }
        out.write(chunk.data(), n);
    }
}

void check_trusted_comment(const std::string &comment) {
    // The explicit length of 3 keeps the NUL in the search set; built from the literal alone, the
    // string would stop at two characters. A line break in the comment would push the second
    // signature off the line where it is expected.
    if (comment.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
        throw ToolError("the trusted comment must be one line");
    }
    if (comment.size() > MODULE_SIG_TRUSTED_COMMENT_MAX) {
        throw ToolError("the trusted comment is longer than " +
                        std::to_string(MODULE_SIG_TRUSTED_COMMENT_MAX) + " bytes");
    }
}

// Shared by check_version and verify_one, so that making and checking a module describe the fault
// in the same words.
const char MALFORMED_VERSION[] = "the trusted comment's version= field is malformed";

// A malformed version= field is an error: the launcher refuses such a module.
void check_version(const char *comment, size_t len, const std::string &where) {
    uint32_t version = 0;
    // A comment without the field passes here: whether a version may be absent is for the caller
    // to decide. The parsed number is not used, and where is put in front of the message, empty
    // when there is no file to name.
    if (module_version_parse(comment, static_cast<uint32_t>(len), &version) ==
        MODULE_VERSION_MALFORMED) {
        throw ToolError(where + MALFORMED_VERSION + " (" + version_rule() + ")");
    }
}

// Three fields parted by tabs, as in "timestamp:1700000000", "file:NAME" and "hashed". NAME comes
// from the module being written, not from the payload, and goes through the same one-line check as
// a comment the user gives.
std::string default_trusted_comment(const std::string &module_path) {
    return "timestamp:" + std::to_string(static_cast<long long>(std::time(nullptr))) +
           "\tfile:" + base_name(module_path) + "\thashed";
}

std::string signature_text(const SecretKey &key, const unsigned char hash[64],
                           const std::string &trusted_comment) {
    // The layout is 74 bytes: "ED" at 0, the key id at 2 and the signature at 10. "ED" marks a
    // signature over the BLAKE2b-512 hash of the file, where "Ed" would mean one over the file
    // itself.
    unsigned char line[2 + 8 + crypto_sign_BYTES];
    std::memcpy(line, "ED", 2);
    std::memcpy(line + 2, key.key_id.data(), key.key_id.size());
    unsigned char *signature = line + 10;
    crypto_sign_detached(signature, nullptr, hash, 64, key.key.data());
    // The second signature covers the first one followed by the trusted comment, which ties the
    // comment to this payload: neither can be swapped without breaking it. The string is built
    // with an explicit length because a signature may hold zero bytes.
    std::string global_message(reinterpret_cast<const char *>(signature), crypto_sign_BYTES);
    global_message += trusted_comment;
    unsigned char global[crypto_sign_BYTES];
    crypto_sign_detached(global, nullptr,
                         reinterpret_cast<const unsigned char *>(global_message.data()),
                         global_message.size(), key.key.data());
    // Four lines in minisign's order. The untrusted comment is covered by neither signature, while
    // the text after "trusted comment: " must be exactly the bytes signed above.
    return "untrusted comment: signature from smtool secret key\n" + base64(line, sizeof line) +
           "\ntrusted comment: " + trusted_comment + "\n" + base64(global, sizeof global) + "\n";
}

// The trusted comment to sign: the given one or the default, with version=N in front when
// a version is given (the command line has refused a comment with a field of its own then).
std::string trusted_comment_for(const SignOptions &options) {
    // The default stands in when no comment was given at all. A comment given as empty stays
    // empty.
    std::string comment =
        options.trusted_comment.value_or(default_trusted_comment(options.module_path));
    if (options.version) {
        std::string field = MODULE_VERSION_FIELD + std::to_string(*options.version);
        // Version 7 with the comment "beta" becomes "version=7 beta"; with an empty comment the
        // field stands alone, without a trailing space.
        comment = comment.empty() ? field : field + " " + comment;
    }
    // Checked after the version is added, so that the length limit applies to the whole comment
    // that gets signed.
    check_trusted_comment(comment);
    check_version(comment.data(), comment.size(), "");
    return comment;
}

// Checks what was written with the launcher's own verifier; the reason when it fails.
ModuleSigResult check_written(const AtomicFile &out, const std::string &key_text,
                              std::string *reason) {
    // Reads back through the output's own descriptor while the file still has its temporary name,
    // so the check sees the bytes on file rather than the buffers they came from. Callers must do
    // this after the last write and before commit.
    ModuleFile written(out.fd(), out.temp_path());
    auto sig = new_signature();
    ModuleSigResult result = written.verify(key_text, sig.get());
    *reason = written.reason(result);
    return result;
}

} // namespace

void sign_module(const SignOptions &options) {
    // The comment comes first because it needs no file and no password, so a bad one is refused
    // before anything is opened or made.
    std::string trusted = trusted_comment_for(options);
    // The payload and the output, made beside its place, before the key: a refusal should
    // not cost a password and seconds.
    Fd payload = open_payload(options.payload_path);
    AtomicFile out(options.module_path, 0666, options.force);
    SecretKey key = load_secret_key(options.key_path, options.password);

    // No key and 64 bytes of output: this is the BLAKE2b-512 hash that "ED" signatures are made
    // over, and its length must match the 64 that signature_text signs.
    crypto_generichash_state hash_state;
    crypto_generichash_init(&hash_state, nullptr, 0, 64);
    copy_payload(payload, options.payload_path, out, &hash_state);
    unsigned char hash[64];
    crypto_generichash_final(&hash_state, hash, sizeof hash);
    // The block can be made only now, since the signature needs the hash of the whole payload, and
    // it has to follow the payload's last byte.
    out.write(block_for(signature_text(key, hash, trusted)));

    unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
    // The public key is taken out of the secret key, so signing needs no .pub file. The check
    // below then shows that the module verifies with the key that signed it, under that key's id.
    crypto_sign_ed25519_sk_to_pk(public_key, key.key.data());
    std::string reason;
    if (check_written(out, public_key_text(key.key_id, public_key), &reason) != MODULE_SIG_OK) {
        throw ToolError("the module signed for " + options.module_path +
                        " does not verify: " + reason);
    }
    // Up to here an exception leaves the function without a commit, so a module that failed its
    // check does not take the requested name.
    out.commit();
    const std::string shown = host::terminal_text(options.module_path);
    std::printf("signed %s with key %s\n", shown.c_str(), key_id_hex(key.key_id).c_str());
    // A notice rather than an error, since the user asked for no version. It goes to standard
    // error, after a flush so that it follows the line it refers to.
    if (options.no_version) {
        std::fflush(stdout);
        std::fprintf(stderr,
                     "smtool: %s has no version, so it counts as 0: a phone that has recorded "
                     "a higher version refuses it as older\n",
                     shown.c_str());
    }
}

void pack_module(const PackOptions &options) {
    // The signature, its version and its key are all judged before the output is made, so a wrong
    // file is refused without copying up to 2 GiB.
    Fd payload = open_payload(options.payload_path);
    Fd minisig = open_for_reading(options.minisig_path);
    std::string text =
        read_key_file(minisig, options.minisig_path, FileKind::SIGNATURE, MODULE_SIG_TEXT_MAX);
    auto sig = new_signature();
    ModuleSigResult result =
        module_sig_parse_text(text.data(), static_cast<uint32_t>(text.size()), sig.get());
    if (result != MODULE_SIG_OK) {
        throw ToolError(options.minisig_path + ": " + module_sig_reason(result));
    }
    // Both names are refused, but "Ed" gets the legacy reason: it signs the file itself instead of
    // its hash, and the added hint tells how to avoid it.
    if (std::strcmp(sig->algorithm, "ED") != 0) {
        throw ToolError(options.minisig_path + ": " +
                        module_sig_reason(std::strcmp(sig->algorithm, "Ed") == 0
                                              ? MODULE_SIG_LEGACY_ALGORITHM
                                              : MODULE_SIG_UNKNOWN_ALGORITHM) +
                        " (sign without minisign's -l)");
    }
    // The launcher refuses a module with a malformed version, so no such module is made.
    check_version(sig->trusted_comment, sig->trusted_comment_len, options.minisig_path + ": ");
    uint32_t version = 0;
    // A malformed field was refused just above, so anything but FOUND means here that the comment
    // has no version.
    bool has_version = module_version_parse(sig->trusted_comment, sig->trusted_comment_len,
                                            &version) == MODULE_VERSION_FOUND;
    // The comment is already signed and cannot be changed here, so the flag has to agree with it.
    // No version needs --no-version, and version=3 together with --no-version is refused as a
    // contradiction.
    if (!has_version && !options.no_version) {
        throw ToolError(options.minisig_path +
                        ": the trusted comment has no version=N, so the module would count as "
                        "0 (sign with minisign -t \"version=N ...\", or pack with --no-version)");
    }
    if (has_version && options.no_version) {
        throw ToolError(options.minisig_path + ": the trusted comment holds version=" +
                        std::to_string(version) + ", but --no-version says the module has none");
    }
    PublicKeys pub = read_public_keys(options.public_key_path);
    // Matching ids show which key is claimed, not that the signature is right. The test is here to
    // name both keys before the copy; check_written does the real verification.
    if (pub.find(sig->key_id) == nullptr) {
        throw ToolError(options.minisig_path + " is signed with key " + key_id_text(sig->key_id) +
                        ", " + pub.says());
    }

    AtomicFile out(options.module_path, 0666, options.force);
    copy_payload(payload, options.payload_path, out, nullptr);
    out.write(block_for(text));
    std::string reason;
    // A signature made for another payload gets this far, since its text, version and key id can
    // all be in order. It fails here, before the commit.
    if (check_written(out, pub.text, &reason) != MODULE_SIG_OK) {
        throw ToolError(options.minisig_path + " does not verify against " + options.payload_path +
                        ": " + reason + " (a signature of another file?)");
    }
    out.commit();
    std::printf("packed %s with the signature of key %s\n",
                host::terminal_text(options.module_path).c_str(), key_id_text(sig->key_id).c_str());
}

namespace {

// A module read from standard input, copied into a file in memory: the check reads at
// offsets, which a pipe cannot give.
Fd standard_input_copy() {
    // The file has no name on disk and goes away when its last descriptor is closed. It takes
    // memory for the whole module.
    Fd copy(memfd_create("smtool-standard-input", MFD_CLOEXEC));
    if (copy.get() < 0) {
        throw ToolError(system_error_text("cannot hold standard input"));
    }
    std::vector<char> chunk(READ_CHUNK);
    uint64_t total = 0;
    for (;;) {
        ssize_t n = read(STDIN_FILENO, chunk.data(), chunk.size());
        // A signal may interrupt the read before any data arrives; that is no failure, so the read
        // is tried again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw ToolError(system_error_text("cannot read standard input"));
        }
        if (n == 0) {
            return copy;
        }
        total += static_cast<uint64_t>(n);
        // Standard input carries the payload and its block together, so the limit is their sum,
        // 0x7FFFFFFF bytes. It is tested before the chunk is stored, which bounds the memory used
        // by endless input.
        if (total > PAYLOAD_MAX + MODULE_SIG_BLOCK_MAX) {
            throw ToolError("standard input is too large for a module (2 GiB at most)");
        }
        if (!host::write_all(copy.get(), chunk.data(), static_cast<size_t>(n))) {
            throw ToolError(system_error_text("cannot hold standard input"));
        }
    }
}

// Checks one module; the refusal's text, empty when it verifies.
std::string verify_one(const PublicKeys &pub, const std::string &module_path, bool json,
                       bool alone) {
    Fd fd = module_path == "-" ? standard_input_copy() : open_for_reading(module_path);
    ModuleFile file(fd, module_path);
    auto sig = new_signature();
    ModuleSigResult parsed = file.read_block(sig.get());
    // The check reads the payload through its own block's text: what is shown is read apart.
    auto checked = new_signature();
    // A block that cannot be read is not verified: its parse result becomes the verdict, and sig
    // must not be shown as a signature then.
    ModuleSigResult result =
        parsed == MODULE_SIG_OK ? file.verify(pub.text, checked.get()) : parsed;
    std::string refusal; // empty when the module passes
    if (result != MODULE_SIG_OK) {
        // The version is looked at once the signatures hold, so a failed signature is reported as
        // such even when the version is malformed too.
        refusal = refusal_reason(file, result, *sig, pub);
    } else if (version_field(*sig).result == MODULE_VERSION_MALFORMED) {
        refusal = std::string(MALFORMED_VERSION) + " (" + version_rule() + ")";
    }
    if (json) {
        nlohmann::json object = module_json(file, parsed == MODULE_SIG_OK ? sig.get() : nullptr);
        object["verdict"] = refusal.empty() ? "verifies" : "refused";
        // A refusal beside an OK result can come only from the version test above, so that case
        // needs a code of its own; otherwise a refused module would be reported with the code for
        // success.
        object["result"] =
            result == MODULE_SIG_OK && !refusal.empty() ? "malformed_version" : result_code(result);
        object["reason"] = refusal.empty() ? nlohmann::json(nullptr) : nlohmann::json(refusal);
        object["public_key"] = pub.path;
        // The key the signature names, where the file holds it; else its first.
        const ModulePublicKey *named = parsed == MODULE_SIG_OK ? pub.find(sig->key_id) : nullptr;
        object["public_key_id"] =
            key_id_text(named != nullptr ? named->key_id : pub.keys.keys[0].key_id);
        nlohmann::json ids = nlohmann::json::array();
        for (uint32_t i = 0; i < pub.keys.count; ++i) {
            ids.push_back(key_id_text(pub.keys.keys[i].key_id));
        }
        object["public_key_ids"] = ids;
        // In JSON mode the object is printed for refused modules as well, and the caller still
        // reports the refusal. In text mode a refused module prints nothing here.
        print_json(object);
    } else if (refusal.empty() && alone) {
        print_verified(file, *sig);
    } else if (refusal.empty()) {
        print_verified_line(file, *sig);
    }
    return refusal;
}

} // namespace

void verify_modules(const std::string &public_key_path, const std::vector<std::string> &modules,
                    bool json) {
    // Read once for all modules, so a bad key file ends the run before any module is opened.
    PublicKeys pub = read_public_keys(public_key_path);
    // One module gets the full report, and its refusal is thrown for main to print. With several,
    // each gets one line and a refusal does not stop the rest.
    if (modules.size() == 1) {
        std::string refusal = verify_one(pub, modules[0], json, true);
        if (!refusal.empty()) {
            throw ToolError(modules[0] + ": " + refusal);
        }
        return;
    }
    size_t refused = 0;
    for (const std::string &module : modules) {
        // A refusal, or a file that could not be checked at all (its error names it).
        std::string line;
        try {
            std::string refusal = verify_one(pub, module, json, false);
            line = refusal.empty() ? "" : module + ": " + refusal;
        } catch (const ToolError &error) {
            line = error.what();
        }
        if (!line.empty()) {
            // Results printed so far go out first, so that refusals appear among them in the order
            // the modules were given.
            std::fflush(stdout);
            print_error(line);
            ++refused;
        }
    }
    std::fflush(stdout);
    if (refused > 0) {
        // Each refusal has been printed already; this throw adds the count, such as "2 of 5
        // modules refused", and gives the run its failing exit status.
        throw ToolError(std::to_string(refused) + " of " + std::to_string(modules.size()) +
                        " modules refused");
    }
}

void inspect_module(const std::string &module_path, bool json) {
    Fd fd = open_for_reading(module_path);
    ModuleFile file(fd, module_path);
    auto sig = new_signature();
    // Only the block is read and parsed here. What is printed is what the module claims, not a
    // verdict on its signatures.
    ModuleSigResult result = file.read_block(sig.get());
    if (result != MODULE_SIG_OK) {
        throw ToolError(module_path + ": " + file.reason(result));
    }
    if (json) {
        print_json(module_json(file, sig.get()));
    } else {
        print_block(*sig);
    }
}

void extract_module(const std::string &module_path, const std::string &dir) {
    Fd fd = open_for_reading(module_path);
    ModuleFile file(fd, module_path);
    auto sig = new_signature();
    ModuleSigResult result = file.read_block(sig.get());
    if (result != MODULE_SIG_OK) {
        throw ToolError(module_path + ": " + file.reason(result));
    }
    // A folder that exists already is used as it is. mkdir makes the last part of the path only,
    // so a missing parent is an error. EEXIST is also given for a plain file of that name, which
    // then fails when the outputs are made inside it.
    if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
        throw ToolError(system_error_text("cannot create " + dir));
    }
    // A module named demo.bin gives demo.bin.payload and demo.bin.payload.minisig. The second name
    // is the one minisign looks for by default beside the first, so the pair can be checked with
    // minisign directly.
    const std::string payload_path = dir + "/" + base_name(module_path) + ".payload";
    const std::string minisig_path = payload_path + ".minisig";
    // Both are judged before either is made.
    refuse_existing(payload_path, true);
    refuse_existing(minisig_path, true);

    AtomicFile payload(payload_path, 0666, true);
    std::vector<unsigned char> chunk(READ_CHUNK);
    for (uint64_t done = 0; done < sig->payload_size;) {
        // The last read is cut to what remains, so that no byte of the block ends up in the
        // payload. With chunks of 65536 and a payload of 100000, the second read asks for 34464.
        size_t want =
            static_cast<size_t>(std::min<uint64_t>(chunk.size(), sig->payload_size - done));
        size_t n = read_at(fd, module_path, done, chunk.data(), want);
        if (n == 0) {
            throw ToolError(module_path + " became shorter while it was read");
        }
        payload.write(chunk.data(), n);
        done += n;
    }
    // The text as it stands in the block (the parse above ended its lines in place).
    std::string text(sig->block_size - MODULE_SIG_TRAILER_SIZE, '\0');
    // The text starts right after the payload and ends before the trailer of length and magic. It
    // is read afresh from the file, because the parsed copy no longer holds its line ends and the
    // second file must match the signed text byte for byte.
    if (read_at(fd, module_path, sig->payload_size, text.data(), text.size()) != text.size()) {
        throw ToolError(module_path + " became shorter while it was read");
    }
    AtomicFile minisig(minisig_path, 0666, true);
    minisig.write(text);
    // Both files are completely written before either is committed, so a module that cannot be
    // read to its end leaves neither in place.
    payload.commit();
    minisig.commit();
    std::printf("%s\n%s\n", host::terminal_text(payload_path).c_str(),
                host::terminal_text(minisig_path).c_str());
}

} // namespace smtool
