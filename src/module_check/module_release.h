// Which release a checked module file is: its signed version and the digest of its
// signatures (module_sig_digest), so that two files of one version signed apart are two
// releases.
#pragma once

#include <stdint.h>

#include "common/launcher_limits.h"

struct ModuleRelease {
    uint32_t version;
    uint8_t digest[MODULE_SIG_DIGEST_BYTES];
};

inline bool same_release(const ModuleRelease &a, const ModuleRelease &b) {
    if (a.version != b.version) {
        return false;
    }
    for (uint32_t i = 0; i < MODULE_SIG_DIGEST_BYTES; ++i) {
        if (a.digest[i] != b.digest[i]) {
            return false;
        }
    }
    return true;
}
