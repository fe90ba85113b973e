// The module commands of smtool: sign, pack, verify, inspect and extract. Each reports
// success on standard output and throws a ToolError for anything wrong.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "password.h"

namespace smtool {

struct SignOptions {
    std::string key_path;
    std::string payload_path;
    std::string module_path;
    std::optional<std::string> trusted_comment; // default: timestamp and file name
    std::optional<uint32_t> version;            // put into the trusted comment as version=N
    PasswordSource password;
};

// Writes payload and a signature block made with the secret key. A comment that holds a
// version= field together with a version, or a malformed version= field, is an error.
void sign_module(const SignOptions &options);

// Writes payload and a block carrying the signature text that minisign made for it; a
// malformed version= field in its trusted comment is an error.
void pack_module(const std::string &payload_path, const std::string &minisig_path,
                 const std::string &module_path);

// Checks the module against the public key file; prints the key id, trusted comment and
// version. A malformed version= field fails the check.
void verify_module(const std::string &public_key_path, const std::string &module_path);

// Prints the sizes, algorithm, key id, comments and version of the module's block.
void inspect_module(const std::string &module_path);

// Writes the payload and its .minisig into dir, for minisign -V.
void extract_module(const std::string &module_path, const std::string &dir);

} // namespace smtool
