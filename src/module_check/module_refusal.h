// Why the launcher last refused a module file on storage: kept for whoever reports a run (the
// desktop host's summary reads it), and told in one log line when it is refused.
#pragma once

#include <stdint.h>

#include "common/launcher_limits.h"
#include "module_check/module_signature.h"

// Why, X(name, short name for a summary), numbered from 0 in this order:
//   MODULE_REFUSAL_SIGNATURE          the signature check refused it: `signature` says why
//   MODULE_REFUSAL_VERSION_MALFORMED  signed, but its version field is malformed
//   MODULE_REFUSAL_OLDER              signed, but older than the version record
//   MODULE_REFUSAL_PLATFORM           the platform's tag 5 did not read 1
//   MODULE_REFUSAL_CRASHED            the release died at its last two starts (crash mark)
#define MODULE_REFUSAL_CAUSE_LIST(X)                                                               \
    X(MODULE_REFUSAL_SIGNATURE, "signature")                                                       \
    X(MODULE_REFUSAL_VERSION_MALFORMED, "version_malformed")                                       \
    X(MODULE_REFUSAL_OLDER, "older")                                                               \
    X(MODULE_REFUSAL_PLATFORM, "platform")                                                         \
    X(MODULE_REFUSAL_CRASHED, "crashed")

typedef int32_t ModuleRefusalCause;
#define MODULE_REFUSAL_CAUSE_ENUM(name, short_name) name,
enum : ModuleRefusalCause { MODULE_REFUSAL_CAUSE_LIST(MODULE_REFUSAL_CAUSE_ENUM) };
#undef MODULE_REFUSAL_CAUSE_ENUM

// The cause's short name ("older"), or "" for a value that is none.
const char *module_refusal_cause_name(ModuleRefusalCause cause);

struct ModuleRefusal {
    char path[MODULE_REFUSAL_PATH_SIZE]; // the file, as the launcher named it
    ModuleRefusalCause cause;
    ModuleSigResult signature; // MODULE_SIG_OK unless the cause is the signature
    int32_t platform_result;   // what vm_get_vm_tag gave
    uint32_t version;          // the module's signed version, for OLDER and CRASHED
    uint32_t recorded;         // the record's version, for MODULE_REFUSAL_OLDER
    // Key ids as minisign shows them: the one that signed the file, "" unless its block
    // parsed, and those of "sm.pub" (", " between them), "" unless its keys parsed.
    char signed_by[MODULE_SIG_KEY_ID_HEX_SIZE];
    char trusted[MODULE_SIG_KEY_IDS_TEXT_SIZE];
};

// Keeps refusal as the last one; with log set, logs its text (level 5).
void module_refusal_keep(const ModuleRefusal *refusal, bool log);

// The last refusal of the run, or null when there was none.
const ModuleRefusal *module_last_refusal(void);

// How many refusals the run has had, each check that refused a file counted once.
uint32_t module_refusal_count(void);

// "PATH refused: REASON" into out (size bytes, always ended), for instance
// "E:\mre\vesksm.vsm refused: signed by key 1A2B..., sm.pub holds 3C4D..., 5E6F...".
void module_refusal_text(const ModuleRefusal *refusal, char *out, uint32_t size);

// For tests only: no refusal, as at program start.
void module_refusal_reset(void);
