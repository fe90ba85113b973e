// What verify and inspect print about a module: lines for a person, or one JSON object for
// a script (its fields in docs/smtool.md). Every text from the file is escaped.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "module_check/module_signature.h"
#include "module_check/module_version.h"
#include "module_file.h"

namespace smtool {

struct VersionField {
    ModuleVersionResult result = MODULE_VERSION_NONE;
    uint32_t version = 0; // 0 without a field, as the launcher reads it
};

// The version field of a parsed block's trusted comment.
VersionField version_field(const ModuleSignature &sig);

// "one field, a decimal from 0 to 2147483647 without leading zeros"
std::string version_rule();

// The file's size and, when sig is given (its block parsed), the block's fields.
nlohmann::json module_json(const ModuleFile &file, const ModuleSignature *sig);

// The check's result as a word for scripts, from the check's own list of results:
// "ok", "key_id_mismatch", "bad_signature", ...
std::string result_code(ModuleSigResult result);

// One line of JSON on standard output, ASCII only.
void print_json(const nlohmann::json &object);

// verify's lines for a module that passed: key id, trusted comment, version.
void print_verified(const ModuleFile &file, const ModuleSignature &sig);
// The same in one line, for one module of several.
void print_verified_line(const ModuleFile &file, const ModuleSignature &sig);

// inspect's lines: sizes, algorithm, key id, comments, version.
void print_block(const ModuleSignature &sig);

} // namespace smtool
