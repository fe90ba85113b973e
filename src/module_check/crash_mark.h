// The crash mark: which module release the launcher is starting, kept in "vesksm.mark" beside
// the module from just before its load until it reports that it runs ("sm:started"). A phone
// that dies in a module's load or start (the loader faults, the start entry crashes) leaves
// the mark behind, and the next start finds it: a release whose last CRASH_MARK_STARTS_MAX
// starts in a row left it is refused, so no release can hold a phone in a crash loop.
//
// The mark is a committed record (storage/committed_record.h), written before every load as
// the version record is: the magic "SMCM", then the release's version (u32 little-endian), the
// digest of its signatures (MODULE_SIG_DIGEST_BYTES), the number of its starts in a row that
// did not report (u32 little-endian), and the CRC-32 of all that.
#pragma once

#include <stdint.h>

#include "common/launcher_limits.h"
#include "module_check/module_release.h"

struct CrashMark {
    ModuleRelease release;
    uint32_t starts; // starts in a row of release that did not report that it runs
};

// The mark's bytes. Pure.
void crash_mark_encode(const CrashMark *mark, uint8_t out[CRASH_MARK_SIZE]);

// Whether bytes[0, len) is a whole mark; *mark receives it, or zeros. Pure.
bool crash_mark_decode(const uint8_t *bytes, uint32_t len, CrashMark *mark);

// Whether the mark says that release died at its last CRASH_MARK_STARTS_MAX starts. A missing
// or damaged mark says nothing. Logs nothing.
bool crash_mark_refuses(const ModuleRelease *release);

// Right before release is loaded: the mark names it, with one start more when it named it
// already. A mark that cannot be written is logged (level 2), and the module is loaded all the
// same.
void crash_mark_before_start(const ModuleRelease *release);

// The module reported that it runs, or its load or start ended without the phone dying (the
// platform refused it, it was unloaded, the application quit): the mark goes. Does nothing
// when this run wrote none.
void crash_mark_clear(void);

// For tests only: as at program start (no mark written in this run).
void crash_mark_reset(void);
