/*
 * Turns a parsed signature block and check results into text, on two paths: module_json builds an
 * object that print_json writes, and the print functions write lines straight to standard output.
 * Both paths parse the version anew from the trusted comment through version_field, so nothing is
 * cached between calls. Nothing here checks a signature; the caller must do that before it calls
 * print_verified or print_verified_line, which state success unconditionally.
 */
#include "module_report.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "base/terminal_text.h"

namespace smtool {

namespace {

#define MODULE_SIG_RESULT_NAME(name, text) #name,
// Indexed by the result's value, so the list must run in the enum's order, from 0 without gaps.
// The assertion below compares only the counts and would not notice two swapped entries.
const char *const RESULT_NAMES[] = {MODULE_SIG_RESULT_LIST(MODULE_SIG_RESULT_NAME)};
#undef MODULE_SIG_RESULT_NAME
static_assert(sizeof RESULT_NAMES / sizeof RESULT_NAMES[0] == MODULE_SIG_RESULT_COUNT);

std::string key_id_text(const uint8_t key_id[MODULE_SIG_KEY_ID_BYTES]) {
    char hex[MODULE_SIG_KEY_ID_HEX_SIZE];
    module_sig_key_id_hex(key_id, hex);
    // The returned string is built up to the terminating NUL and so outlives the local buffer.
    return hex;
}

const char *version_field_name(ModuleVersionResult result) {
    switch (result) {
    case MODULE_VERSION_FOUND:
        return "valid";
    case MODULE_VERSION_MALFORMED:
        return "malformed";
    default:
        return "absent";
    }
}

// The two known names differ only in the case of the second letter, so the comparison must stay
// case-sensitive.
const char *algorithm_kind(const ModuleSignature &sig) {
    if (std::strcmp(sig.algorithm, "ED") == 0) {
        return "prehashed";
    }
    return std::strcmp(sig.algorithm, "Ed") == 0 ? "legacy, refused" : "unknown";
}

} // namespace

VersionField version_field(const ModuleSignature &sig) {
    VersionField field;
    // Callers that can meet a malformed field must look at result before they use version.
    field.result =
        module_version_parse(sig.trusted_comment, sig.trusted_comment_len, &field.version);
    return field;
}

std::string result_code(ModuleSigResult result) {
    if (result < 0 || result >= MODULE_SIG_RESULT_COUNT) {
        return "unknown";
    }
    const std::string prefix = "MODULE_SIG_";
    // Drops the 11 characters of the prefix, then lowers the rest: MODULE_SIG_BAD_SIGNATURE
    // becomes bad_signature. Scripts see these words, so renaming an enumerator changes the
    // output.
    std::string code = std::string(RESULT_NAMES[result]).substr(prefix.size());
    for (char &c : code) {
        // The cast to unsigned char is needed because tolower is undefined for negative values
        // other than EOF.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return code;
}

std::string version_rule() {
    return "one field, a decimal from 0 to " + std::to_string(MODULE_VERSION_MAX) +
           " without leading zeros";
}

nlohmann::json module_json(const ModuleFile &file, const ModuleSignature *sig) {
    nlohmann::json object = {{"module", file.path()}, {"file_size", file.size()}};
    // Sets the block's fields to null first, so that a script finds the same keys whether or not
    // the block was parsed.
    for (const char *name : {"payload_size", "block_size", "algorithm", "key_id",
                             "untrusted_comment", "trusted_comment", "version", "version_field"}) {
        object[name] = nullptr;
    }
    if (sig == nullptr) {
        return object;
    }
    VersionField version = version_field(*sig);
    object["payload_size"] = sig->payload_size;
    object["block_size"] = sig->block_size;
    object["algorithm"] = std::string(sig->algorithm, 2);
    object["key_id"] = key_id_text(sig->key_id);
    object["untrusted_comment"] = sig->untrusted_comment;
    object["trusted_comment"] = std::string(sig->trusted_comment, sig->trusted_comment_len);
    // A malformed field leaves version null, while an absent one gives 0; version_field tells that
    // 0 from a written version=0.
    if (version.result != MODULE_VERSION_MALFORMED) {
        object["version"] = version.version;
    }
    object["version_field"] = version_field_name(version.result);
    return object;
}

void print_json(const nlohmann::json &object) {
    // Bytes that are not UTF-8 (the comments are the file's) become U+FFFD.
    std::string text = object.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    std::printf("%s\n", text.c_str());
}

// Prints the version without looking at its result, so a module with a malformed field must be
// refused before this call.
void print_verified(const ModuleFile &file, const ModuleSignature &sig) {
    std::printf("%s: signature verifies\nkey id: %s\ntrusted comment: %s\nversion: %u\n",
                host::terminal_text(file.path()).c_str(), key_id_text(sig.key_id).c_str(),
                host::terminal_text(sig.trusted_comment).c_str(), version_field(sig).version);
}

void print_verified_line(const ModuleFile &file, const ModuleSignature &sig) {
    std::printf("%s: signature verifies, key id %s, version %u, trusted comment: %s\n",
                host::terminal_text(file.path()).c_str(), key_id_text(sig.key_id).c_str(),
                version_field(sig).version, host::terminal_text(sig.trusted_comment).c_str());
}

void print_block(const ModuleSignature &sig) {
    VersionField version = version_field(sig);
    std::string version_shown = version.result == MODULE_VERSION_MALFORMED
                                    ? "malformed, refused (" + version_rule() + ")"
                                    : std::to_string(version.version);
    // Every text here comes from the file, the algorithm's two bytes included.
    std::printf("payload size: %u\nblock size: %u\nalgorithm: %s (%s)\nkey id: %s\n"
                "untrusted comment: %s\ntrusted comment: %s\nversion: %s\n",
                sig.payload_size, sig.block_size,
                host::terminal_text(std::string_view(sig.algorithm, 2)).c_str(),
                algorithm_kind(sig), key_id_text(sig.key_id).c_str(),
                host::terminal_text(sig.untrusted_comment).c_str(),
                host::terminal_text(sig.trusted_comment).c_str(), version_shown.c_str());
}

} // namespace smtool
