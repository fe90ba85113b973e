// A store module's version: a "version=N" field of its signed trusted comment, N a plain
// decimal from 0 to 2^31 - 1. Fields are separated by spaces or tabs; the field may stand
// anywhere among them ("version=12 store 1.4", "store 1.4 version=12"). A module whose
// comment has no such field has version 0.
//
// Pure logic over the comment's bytes: no platform call, no heap.
#pragma once

#include <stdint.h>

#define MODULE_VERSION_FIELD "version="
const uint32_t MODULE_VERSION_MAX = 2147483647u; // 2^31 - 1

// What the comment says about the version.
typedef int32_t ModuleVersionResult;
enum : ModuleVersionResult {
    MODULE_VERSION_NONE = 0,  // no version= field: the version is 0
    MODULE_VERSION_FOUND,     // one well-formed field
    MODULE_VERSION_MALFORMED, // a version= field that is not a plain decimal up to
                              // MODULE_VERSION_MAX, or more than one such field
};

// Reads the version from the trusted comment (len bytes, no zero byte needed; null only
// with len 0). *version receives the number for MODULE_VERSION_FOUND and 0 otherwise.
ModuleVersionResult module_version_parse(const char *comment, uint32_t len, uint32_t *version);

// Whether digits[0, len) is a plain decimal from 0 to MODULE_VERSION_MAX: digits only, no
// sign, no leading zero (so "010" is not read as 10 by one tool and 8 by another).
bool module_version_number(const char *digits, uint32_t len, uint32_t *value);
