#include "minisign_keys.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "file_io.h"
#include "file_kind.h"
#include "module_check/module_signature.h"
#include "tool_error.h"

namespace smtool {

namespace {

// Ends in a space, unlike the prefix in file_kind.cpp, so a comment without that space can be
// recognised there and still be refused by key_line_of.
const char UNTRUSTED_PREFIX[] = "untrusted comment: ";
const size_t ALG_BYTES = 2;
const size_t SALT_BYTES = crypto_pwhash_scryptsalsa208sha256_SALTBYTES;
const size_t CHECKSUM_BYTES = 32;
// Offsets in the decoded secret key line.
const size_t KDF_ALG_AT = 2;
const size_t CHK_ALG_AT = 4;
const size_t SALT_AT = 6;
// The offsets run on from the salt: 6 + 32 = 38 for the first limit, 46 for the second, 54 for the
// key id, 62 for the secret key and 126 for the checksum, which ends at 158.
const size_t OPSLIMIT_AT = SALT_AT + SALT_BYTES;
const size_t MEMLIMIT_AT = OPSLIMIT_AT + 8;
const size_t KEY_ID_AT = MEMLIMIT_AT + 8;
const size_t SECRET_AT = KEY_ID_AT + 8;
const size_t CHECKSUM_AT = SECRET_AT + crypto_sign_SECRETKEYBYTES;
const size_t SECRET_LINE_BYTES = CHECKSUM_AT + CHECKSUM_BYTES;
// 158 - 54 = 104 bytes: the key id (8), the secret key (64) and the checksum (32).
const size_t ENCRYPTED_BYTES = SECRET_LINE_BYTES - KEY_ID_AT;
// The offsets are built from libsodium's constants; were one to differ, every later field would
// shift and existing key files would be misread.
static_assert(SECRET_LINE_BYTES == 158, "minisign's secret key line");
static_assert(SALT_BYTES == 32, "minisign's scrypt salt");

// The cost minisign uses for new keys, and the most a key file may ask of this machine.
const uint64_t NEW_OPSLIMIT = crypto_pwhash_scryptsalsa208sha256_OPSLIMIT_SENSITIVE;
const uint64_t NEW_MEMLIMIT = crypto_pwhash_scryptsalsa208sha256_MEMLIMIT_SENSITIVE;
// The costs for new keys have to stay within these two caps, or load_secret_key would refuse what
// generate_key_pair wrote.
const uint64_t MAX_OPSLIMIT = uint64_t{1} << 30;
const uint64_t MAX_MEMLIMIT = uint64_t{2} << 30;

// Ample room: the 158 bytes take 212 base64 characters, plus the comment line.
const size_t SECRET_KEY_FILE_MAX = 4096;

// Lowest byte first whatever the machine's own order: 0x0102 is stored as 02 01 and six zero
// bytes.
void put_u64le(unsigned char *at, uint64_t value) {
    for (int i = 0; i < 8; ++i) {
        at[i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

uint64_t get_u64le(const unsigned char *at) {
    uint64_t value = 0;
    // Starts at the highest byte and shifts it up as the lower ones follow, undoing put_u64le.
    for (int i = 7; i >= 0; --i) {
        value = value << 8 | at[i];
    }
    return value;
}

std::string base64(const unsigned char *data, size_t len) {
    // The encoded length counts the terminating NUL, which the resize below cuts off: 42 bytes
    // need 57 and leave 56 characters. The result is a plain string, so the secret line is encoded
    // into a SecretBuffer instead.
    std::string out(sodium_base64_ENCODED_LEN(len, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), data, len, sodium_base64_VARIANT_ORIGINAL);
    out.resize(std::strlen(out.c_str()));
    return out;
}

// BLAKE2b-256 over "Ed", key id and secret key, as minisign checks a decrypted key.
void key_checksum(const unsigned char *line, unsigned char out[CHECKSUM_BYTES]) {
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, CHECKSUM_BYTES);
    crypto_generichash_update(&state, line, ALG_BYTES);
    // The key derivation fields, the salt and the limits are skipped, so the checksum is the same
    // whether or not the key is encrypted.
    crypto_generichash_update(&state, line + KEY_ID_AT, 8);
    crypto_generichash_update(&state, line + SECRET_AT, crypto_sign_SECRETKEYBYTES);
    crypto_generichash_final(&state, out, CHECKSUM_BYTES);
}

// XORs the key id, secret key and checksum with the scrypt stream of the password.
void apply_password(unsigned char *line, const SecretBuffer &password, uint64_t opslimit,
                    uint64_t memlimit) {
    // At minisign's cost scrypt takes seconds; say so rather than seem to hang.
    std::fputs("deriving the key from the password, which takes a few seconds\n", stderr);
    SecretBuffer stream(ENCRYPTED_BYTES);
    // The salt is read from the line itself, so it must be in place before this call. The loader
    // caps memlimit at 2 GiB, which fits even a 32-bit size_t.
    if (crypto_pwhash_scryptsalsa208sha256(
            stream.data(), stream.size(), reinterpret_cast<const char *>(password.data()),
            password.size(), line + SALT_AT, opslimit, static_cast<size_t>(memlimit)) != 0) {
        throw ToolError("cannot derive a key from the password (not enough memory?)");
    }
    // XOR undoes itself, so the same call encrypts and decrypts. A wrong password raises no error
    // here; it shows up when the checksum is compared.
    for (size_t i = 0; i < ENCRYPTED_BYTES; ++i) {
        line[KEY_ID_AT + i] ^= stream.data()[i];
    }
}

// Splits a key file into its comment line and its base64 line.
std::string key_line_of(const std::string &text, const std::string &path) {
    size_t first_end = text.find('\n');
    // The comment line is required here, although kind_of_text can do without it.
    if (first_end == std::string::npos ||
        text.compare(0, sizeof UNTRUSTED_PREFIX - 1, UNTRUSTED_PREFIX) != 0) {
        throw ToolError(path + " is not a minisign secret key file");
    }
    size_t start = first_end + 1;
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? end : end - start);
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

// A secret key that group or others may read or write is refused rather than warned about:
// a warning scrolls past, and a key others can read may have been copied already.
void check_private(const Fd &fd, const std::string &path) {
    struct stat st;
    if (fstat(fd.get(), &st) != 0) {
        throw ToolError(system_error_text("cannot read " + path));
    }
    // Only read and write bits count: 0640 is refused, while 0711 passes.
    const mode_t open_bits = S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;
    if ((st.st_mode & open_bits) != 0) {
        char mode[8];
        // The mask drops the file type bits, leaving a mode such as "0640".
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        throw ToolError(path + " can be read or written by other users (mode " + mode +
                        "): run chmod 600 " + path);
    }
}

} // namespace

std::string key_id_hex(const KeyId &key_id) {
    char hex[MODULE_SIG_KEY_ID_HEX_SIZE];
    module_sig_key_id_hex(key_id.data(), hex);
    return hex;
}

std::string public_key_text(const KeyId &key_id, const unsigned char *public_key) {
    // 2 + 8 + 32 = 42 bytes, the length kind_of_text expects of a public key.
    unsigned char line[ALG_BYTES + 8 + crypto_sign_PUBLICKEYBYTES];
    std::memcpy(line, "Ed", ALG_BYTES);
    std::memcpy(line + ALG_BYTES, key_id.data(), key_id.size());
    std::memcpy(line + ALG_BYTES + 8, public_key, crypto_sign_PUBLICKEYBYTES);
    return std::string(UNTRUSTED_PREFIX) + "minisign public key " + key_id_hex(key_id) + "\n" +
           base64(line, sizeof line) + "\n";
}

KeyId generate_key_pair(const std::string &name, bool encrypt, const PasswordSource &source,
                        bool force) {
    const std::string key_path = name + ".key";
    const std::string pub_path = name + ".pub";
    // Both are judged before either is made.
    for (const std::string &path : {key_path, pub_path}) {
        refuse_existing(path, force);
    }
    // The outputs are made beside their places before the password is asked for and the key
    // derived from it: a folder that is not there costs nothing. Removed again, unwritten, when
    // what follows fails (a mistyped password leaves no file behind).
    AtomicFile key_file(key_path, 0600, force);
    AtomicFile pub_file(pub_path, 0644, force);
    SecretBuffer password = encrypt ? new_password(source) : SecretBuffer(0);

    KeyId key_id;
    randombytes_buf(key_id.data(), key_id.size());
    unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
    SecretBuffer line(SECRET_LINE_BYTES);
    unsigned char *raw = line.data();
    std::memset(raw, 0, SECRET_LINE_BYTES);
    crypto_sign_keypair(public_key, raw + SECRET_AT);
    std::memcpy(raw, "Ed", ALG_BYTES);
    std::memcpy(raw + CHK_ALG_AT, "B2", ALG_BYTES);
    std::memcpy(raw + KEY_ID_AT, key_id.data(), key_id.size());
    key_checksum(raw, raw + CHECKSUM_AT);
    if (encrypt) {
        std::memcpy(raw + KDF_ALG_AT, "Sc", ALG_BYTES);
        randombytes_buf(raw + SALT_AT, SALT_BYTES);
        put_u64le(raw + OPSLIMIT_AT, NEW_OPSLIMIT);
        put_u64le(raw + MEMLIMIT_AT, NEW_MEMLIMIT);
        apply_password(raw, password, NEW_OPSLIMIT, NEW_MEMLIMIT);
    }

    const size_t b64_size =
        sodium_base64_ENCODED_LEN(SECRET_LINE_BYTES, sodium_base64_VARIANT_ORIGINAL);
    SecretBuffer b64(b64_size);
    sodium_bin2base64(reinterpret_cast<char *>(b64.data()), b64_size, raw, SECRET_LINE_BYTES,
                      sodium_base64_VARIANT_ORIGINAL);
    std::string comment = std::string(UNTRUSTED_PREFIX) + "minisign " +
                          (encrypt ? "encrypted" : "unencrypted") + " secret key\n";

    key_file.write(comment);
    key_file.write(b64.data(), b64_size - 1);
    key_file.write("\n", 1);
    pub_file.write(public_key_text(key_id, public_key));
    key_file.commit();
    try {
        pub_file.commit();
    } catch (const ToolError &) {
        key_file.undo_commit();
        throw;
    }
    return key_id;
}

// Runs the checks that need no password first: file kind, permissions, encoding, algorithm and
// cost. Decryption, checksum and key halves follow, and the result is filled only after all of
// them pass.
SecretKey load_secret_key(const std::string &path, const PasswordSource &source) {
    Fd fd = open_for_reading(path);
    // What the file is comes first: a public key given here needs no chmod.
    std::string text = read_key_file(fd, path, FileKind::SECRET_KEY, SECRET_KEY_FILE_MAX);
    try {
        check_private(fd, path);
    } catch (const ToolError &) {
        // The text was read before the permissions were checked, so it already holds the key and
        // is wiped before the error goes on.
        sodium_memzero(text.data(), text.size());
        throw;
    }
    std::string b64 = key_line_of(text, path);
    sodium_memzero(text.data(), text.size());
    SecretBuffer line(SECRET_LINE_BYTES + 1);
    size_t decoded = 0;
    const char *b64_end = nullptr;
    int status = sodium_base642bin(line.data(), line.capacity(), b64.data(), b64.size(), nullptr,
                                   &decoded, &b64_end, sodium_base64_VARIANT_ORIGINAL);
    sodium_memzero(b64.data(), b64.size());
    // The wipe changed b64's bytes but not its address or length, so the end pointer can still be
    // compared. It shows whether decoding stopped early at a foreign character.
    if (status != 0 || b64_end != b64.data() + b64.size() || decoded != SECRET_LINE_BYTES) {
        throw ToolError(path + " is not a minisign secret key file");
    }
    unsigned char *raw = line.data();
    // These fields lie before the encrypted part, so they can be judged without the password.
    if (std::memcmp(raw, "Ed", ALG_BYTES) != 0 ||
        std::memcmp(raw + CHK_ALG_AT, "B2", ALG_BYTES) != 0) {
        throw ToolError(path + " uses an algorithm smtool does not know");
    }
    const bool encrypted = std::memcmp(raw + KDF_ALG_AT, "Sc", ALG_BYTES) == 0;
    if (!encrypted && std::memcmp(raw + KDF_ALG_AT, "\0\0", ALG_BYTES) != 0) {
        throw ToolError(path + " uses a key derivation smtool does not know");
    }
    unsigned char checksum[CHECKSUM_BYTES];
    if (encrypted) {
        uint64_t opslimit = get_u64le(raw + OPSLIMIT_AT);
        uint64_t memlimit = get_u64le(raw + MEMLIMIT_AT);
        // Both limits come from the file. They are capped before the password is asked for, so a
        // file cannot make scrypt claim memory or time without bound.
        if (opslimit > MAX_OPSLIMIT || memlimit > MAX_MEMLIMIT) {
            throw ToolError(path + " asks for a larger password cost than smtool allows");
        }
        SecretBuffer password = existing_password(source, path);
        apply_password(raw, password, opslimit, memlimit);
        key_checksum(raw, checksum);
        // The stored checksum was decrypted with the same stream, so a wrong password garbles both
        // sides and they do not match.
        if (sodium_memcmp(checksum, raw + CHECKSUM_AT, CHECKSUM_BYTES) != 0) {
            throw ToolError("wrong password for " + path + " (or the file is damaged)");
        }
    } else {
        // minisign leaves the checksum of an unencrypted key zero; smtool fills it in.
        key_checksum(raw, checksum);
        if (!sodium_is_zero(raw + CHECKSUM_AT, CHECKSUM_BYTES) &&
            sodium_memcmp(checksum, raw + CHECKSUM_AT, CHECKSUM_BYTES) != 0) {
            throw ToolError(path + " is damaged (its checksum does not match)");
        }
    }
    // The key's second half must be the public key of its first half (the seed).
    unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
    SecretBuffer rebuilt(crypto_sign_SECRETKEYBYTES);
    // Only the first 32 bytes at SECRET_AT are used as the seed. The rebuilt 64 bytes begin with
    // that seed, so a difference can lie only in the public half; signatures made with a
    // mismatched half would not verify.
    crypto_sign_seed_keypair(public_key, rebuilt.data(), raw + SECRET_AT);
    if (sodium_memcmp(rebuilt.data(), raw + SECRET_AT, crypto_sign_SECRETKEYBYTES) != 0) {
        throw ToolError(path + " is damaged (its key halves do not match)");
    }
    SecretKey key;
    // In an encrypted file the key id is covered too, so it has a meaning only after decryption.
    std::memcpy(key.key_id.data(), raw + KEY_ID_AT, key.key_id.size());
    std::memcpy(key.key.data(), raw + SECRET_AT, crypto_sign_SECRETKEYBYTES);
    return key;
}

} // namespace smtool
