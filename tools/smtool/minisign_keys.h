// minisign's public and secret key files, read and written byte for byte as minisign does,
// so keys move freely between smtool and minisign.
//
// Public key line (base64): "Ed", key id (8), Ed25519 public key (32).
// Secret key line (base64): "Ed", KDF ("Sc" for scrypt or two zero bytes), "B2", salt (32),
// opslimit (u64 LE), memlimit (u64 LE), then key id (8), Ed25519 secret key (64) and the
// checksum BLAKE2b-256 over "Ed", key id and secret key (32); with "Sc" these last 104 bytes
// are XORed with scrypt(password, salt, opslimit, memlimit).
#pragma once

#include <sodium.h>

#include <array>
#include <cstdint>
#include <string>

#include "password.h"
#include "secret_buffer.h"

namespace smtool {

using KeyId = std::array<uint8_t, 8>;

struct SecretKey {
    KeyId key_id{};
    SecretBuffer key{crypto_sign_SECRETKEYBYTES}; // Ed25519 secret key; its public key is the
                                                  // last 32 bytes
};

// The public key file text: untrusted comment with the key id, then the base64 line.
std::string public_key_text(const KeyId &key_id, const unsigned char *public_key);

// The key id as minisign shows it (upper-case hex, no leading zeros).
std::string key_id_hex(const KeyId &key_id);

// Creates NAME.key (mode 0600) and NAME.pub for a new random key pair. With encrypt, the
// secret key is protected by a password from source. Existing files are refused unless
// force. Returns the new key id.
KeyId generate_key_pair(const std::string &name, bool encrypt, const PasswordSource &source,
                        bool force);

// Reads a secret key file written by smtool or minisign, asking for the password when the
// key is encrypted. A key file that group or others may read or write, a wrong password or a
// damaged file is an error.
SecretKey load_secret_key(const std::string &path, const PasswordSource &source);

} // namespace smtool
