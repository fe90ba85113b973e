// The module commands of smtool: sign, pack, verify, inspect and extract. Each reports
// success on standard output and throws a ToolError for anything wrong; a refusal that
// verify reports as JSON throws after printing it.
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
    bool no_version = false;                    // the module is meant to carry none
    bool force = false;                         // replace an existing module_path
    PasswordSource password;
};

struct PackOptions {
    std::string payload_path;
    std::string minisig_path;
    std::string public_key_path; // the signature must verify with it
    std::string module_path;
    bool force = false;
};

// Writes payload and a signature block made with the secret key. A comment that holds a
// version= field together with a version or with no_version, a malformed version= field, a
// payload that is a signed module already, or an existing module file without force is an
// error.
void sign_module(const SignOptions &options);

// Writes payload and a block carrying the signature text that minisign made for it, once
// it verifies with the public key; a malformed version= field in its trusted comment is an
// error.
void pack_module(const PackOptions &options);

// Checks the module against the public key file; prints the key id, trusted comment and
// version, or with json one object (docs/smtool.md). A malformed version= field fails the
// check.
void verify_module(const std::string &public_key_path, const std::string &module_path, bool json);

// Prints the sizes, algorithm, key id, comments and version of the module's block.
void inspect_module(const std::string &module_path, bool json);

// Writes the payload and its .minisig into dir, for minisign -V.
void extract_module(const std::string &module_path, const std::string &dir);

} // namespace smtool
