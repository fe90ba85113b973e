// The module commands of smtool: sign, pack, verify, inspect and extract. Each reports
// success on standard output and throws a ToolError for anything wrong; a refusal that
// verify reports as JSON throws after printing it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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
    bool no_version = false; // the signature is meant to carry no version= field
    bool force = false;
};

// Writes payload and a signature block made with the secret key. A payload that is a signed
// module already, an output that cannot be made, or an existing module file without force is
// an error, found before the key is read. The command line has checked that the version is
// said once (module_check/module_version.h).
void sign_module(const SignOptions &options);

// Writes payload and a block carrying the signature text that minisign made for it, once
// it verifies with one of the public keys; a malformed version= field in its trusted comment
// is an error, and so is none unless no_version.
void pack_module(const PackOptions &options);

// Checks each module ("-": one read from standard input) against the public key file, which
// may hold several keys. For one module it prints the key id, trusted comment and version on
// lines of their own, for several one line each; with json one object a module
// (docs/smtool.md). A refused module is told on standard error and the rest are checked;
// throws at the end when any was refused. A malformed version= field fails the check.
void verify_modules(const std::string &public_key_path, const std::vector<std::string> &modules,
                    bool json);

// Prints the sizes, algorithm, key id, comments and version of the module's block.
void inspect_module(const std::string &module_path, bool json);

// Writes the payload and its .minisig into dir, for minisign -V.
void extract_module(const std::string &module_path, const std::string &dir);

} // namespace smtool
