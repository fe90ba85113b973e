// Which module files the launcher accepts, and how an accepted one takes the module path's
// place.
#pragma once

#include <stdint.h>

#include "module_check/module_release.h"

// Moves a checked module from source into the module path (replace_file), then, when that
// worked, keeps its version in the version record ("vesksm.ver", module_check/version_record.h).
// replace_file's result.
int32_t install_module(const char *source, uint32_t version);

// Moves a valid common module into the module path with install_module: its result, or 0 when
// there is no common module or it is not valid. The installed module stays in both cases; the
// common module is deleted only when the check refuses the file itself (no block, a bad
// block, a bad signature, a malformed version, a release that crashed at its last two starts),
// not when the check could not be made (a failed read, no key, a platform tag other than 1)
// nor when it is only older than the recorded version.
int32_t install_common_module(void);

// True when the file exists, the platform accepts it as a module (tag 5 reads 1), it carries a
// valid signature by the store operator's key ("sm.pub") whose trusted comment holds no
// malformed version, that version is not below the version record, and the crash mark
// (module_check/crash_mark.h) does not refuse its release. A missing file, a damaged
// record and every refusal are logged, each refusal with its reason (module_check/module_refusal.h
// keeps the last one).
bool is_valid_module(const char *path);

// is_valid_module, and *version receives the signed version of a valid module (0 otherwise).
bool is_valid_module_with_version(const char *path, uint32_t *version);

// What check_module_file found.
typedef int32_t ModuleCheck;
enum : ModuleCheck {
    MODULE_CHECK_INVALID = 0,   // refused for itself, or older than the recorded version
    MODULE_CHECK_VALID = 1,     // what is_valid_module accepts
    MODULE_CHECK_UNDECIDED = 2, // the file opened but the check could not be made: a read
                                // failed, the key is not there, the platform's tag said no
    MODULE_CHECK_MISSING = 3,   // no file opens at the path
    MODULE_CHECK_CRASHED = 4,   // signed and not older, but its release died at its last two
                                // starts: refused for itself, like INVALID
};

// is_valid_module, telling a check that could not be made and a missing file from a refusal:
// only a refused file may be thrown away. *release receives what a valid module is (zeros
// otherwise).
ModuleCheck check_module_file(const char *path, ModuleRelease *release);
