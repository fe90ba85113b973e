// Module files for tests, signed here with libsodium from fixed seeds: the same bytes on
// every run, and each field of the signature open to change.
#pragma once

#include <sodium.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "module_check/module_signature.h"

namespace test::signed_module {

// The store module's place on the card, as the launcher opens it.
inline constexpr char MODULE_PATH[] = "E:\\mre\\vesksm.vsm";

struct Signer {
    uint8_t pk[crypto_sign_PUBLICKEYBYTES];
    uint8_t sk[crypto_sign_SECRETKEYBYTES];
    uint8_t key_id[8];
};

// A key pair from a fixed seed, so every run builds the same files.
inline Signer make_signer(uint8_t seed_byte, uint8_t id_byte) {
    Signer signer;
    uint8_t seed[crypto_sign_SEEDBYTES];
    std::memset(seed, seed_byte, sizeof seed);
    crypto_sign_seed_keypair(signer.pk, signer.sk, seed);
    for (int i = 0; i < 8; ++i) {
        signer.key_id[i] = static_cast<uint8_t>(id_byte + i);
    }
    return signer;
}

inline std::string base64(const uint8_t *data, size_t len) {
    std::string out(sodium_base64_ENCODED_LEN(len, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), data, len, sodium_base64_VARIANT_ORIGINAL);
    out.resize(std::strlen(out.c_str()));
    return out;
}

inline std::string public_key_text(const Signer &signer) {
    uint8_t line[42];
    std::memcpy(line, "Ed", 2);
    std::memcpy(line + 2, signer.key_id, 8);
    std::memcpy(line + 10, signer.pk, 32);
    return "untrusted comment: minisign public key\n" + base64(line, sizeof line) + "\n";
}

// What goes into a signature text; tests change a field to break one thing at a time.
struct SigFields {
    std::string algorithm = "ED";
    uint8_t key_id[8];
    uint8_t signature[64];
    std::string trusted = "timestamp:1700000000\tfile:store.vsm\thashed";
    uint8_t global[64];
};

inline SigFields sign_fields(const Signer &signer, const std::string &payload, bool prehash = true,
                             const std::string *trusted = nullptr) {
    SigFields fields;
    if (trusted != nullptr) {
        fields.trusted = *trusted;
    }
    std::memcpy(fields.key_id, signer.key_id, 8);
    if (prehash) {
        uint8_t hash[64];
        crypto_generichash(hash, sizeof hash, reinterpret_cast<const uint8_t *>(payload.data()),
                           payload.size(), nullptr, 0);
        crypto_sign_detached(fields.signature, nullptr, hash, sizeof hash, signer.sk);
    } else {
        fields.algorithm = "Ed";
        crypto_sign_detached(fields.signature, nullptr,
                             reinterpret_cast<const uint8_t *>(payload.data()), payload.size(),
                             signer.sk);
    }
    std::string message(reinterpret_cast<const char *>(fields.signature), 64);
    message += fields.trusted;
    crypto_sign_detached(fields.global, nullptr, reinterpret_cast<const uint8_t *>(message.data()),
                         message.size(), signer.sk);
    return fields;
}

inline std::string signature_text(const SigFields &fields) {
    uint8_t line[74];
    std::memcpy(line, fields.algorithm.data(), 2);
    std::memcpy(line + 2, fields.key_id, 8);
    std::memcpy(line + 10, fields.signature, 64);
    return "untrusted comment: signature from test key\n" + base64(line, sizeof line) +
           "\ntrusted comment: " + fields.trusted + "\n" + base64(fields.global, 64) + "\n";
}

inline std::string trailer(uint32_t text_len) {
    std::string out;
    for (int i = 0; i < 4; ++i) {
        out += static_cast<char>((text_len >> (8 * i)) & 0xFF);
    }
    return out + MODULE_SIG_MAGIC;
}

inline std::string module_file(const std::string &payload, const std::string &text) {
    return payload + text + trailer(static_cast<uint32_t>(text.size()));
}

inline std::string good_text(const Signer &signer, const std::string &payload) {
    return signature_text(sign_fields(signer, payload));
}

// A module file held in memory as the check reads it: each read whole, or -1 past the end.
inline int32_t read_string(void *ctx, uint32_t offset, uint8_t *buf, uint32_t len) {
    const std::string *file = static_cast<const std::string *>(ctx);
    if (offset > file->size() || len > file->size() - offset) {
        return -1;
    }
    std::memcpy(buf, file->data() + offset, len);
    return static_cast<int32_t>(len);
}

inline ModuleReader string_reader(const std::string &file) {
    return {const_cast<std::string *>(&file), read_string};
}

// A good signature whose trusted comment is the given one, e.g. "version=5 store 1.5".
inline std::string text_with_comment(const Signer &signer, const std::string &payload,
                                     const std::string &trusted) {
    return signature_text(sign_fields(signer, payload, true, &trusted));
}

} // namespace test::signed_module
