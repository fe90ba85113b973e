/*
 * Splits a trusted comment into fields at spaces and tabs and takes the number from the field that
 * starts with the version prefix. The scan ends at the first bad or repeated field, and the
 * caller's version stays 0 unless the whole comment passes.
 */
#include "module_check/module_version.h"

namespace {

const uint32_t FIELD_LEN = sizeof MODULE_VERSION_FIELD - 1;

bool is_separator(char c) {
    return c == ' ' || c == '\t';
}

bool starts_with_field(const char *field, uint32_t len) {
    if (len < FIELD_LEN) {
        return false;
    }
    for (uint32_t i = 0; i < FIELD_LEN; ++i) {
        if (field[i] != MODULE_VERSION_FIELD[i]) {
            return false;
        }
    }
    return true;
}

} // namespace

bool module_version_number(const char *digits, uint32_t len, uint32_t *value) {
    if (len == 0 || (digits[0] == '0' && len > 1)) {
        return false;
    }
    uint32_t number = 0;
    for (uint32_t i = 0; i < len; ++i) {
        char c = digits[i];
        if (c < '0' || c > '9') {
            return false;
        }
        uint32_t digit = static_cast<uint32_t>(c - '0');
        // Tested before the multiplication, so number * 10 + digit cannot pass the maximum or
        // wrap: after 214748364 a 7 is taken, since (2147483647 - 7) / 10 is 214748364, but an 8
        // is refused.
        if (number > (MODULE_VERSION_MAX - digit) / 10) {
            return false;
        }
        number = number * 10 + digit;
    }
    *value = number;
    return true;
}

ModuleVersionResult module_version_parse(const char *comment, uint32_t len, uint32_t *version) {
    *version = 0;
    ModuleVersionResult result = MODULE_VERSION_NONE;
    uint32_t found = 0;
    uint32_t pos = 0;
    while (pos < len) {
        if (is_separator(comment[pos])) {
            ++pos;
            continue;
        }
        uint32_t end = pos;
        while (end < len && !is_separator(comment[end])) {
            ++end;
        }
        const char *field = comment + pos;
        uint32_t field_len = end - pos;
        if (starts_with_field(field, field_len)) {
            // A second field is malformed even if it repeats the same number, and so is a bare
            // prefix, which leaves no digits to parse.
            if (result != MODULE_VERSION_NONE ||
                !module_version_number(field + FIELD_LEN, field_len - FIELD_LEN, &found)) {
                return MODULE_VERSION_MALFORMED;
            }
            result = MODULE_VERSION_FOUND;
        }
        pos = end;
    }
    *version = found;
    return result;
}
