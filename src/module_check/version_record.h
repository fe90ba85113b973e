// The version record: the version of the store module the launcher last installed, kept in
// "vesksm.ver" beside the module (the build directory), so that an older module is refused
// however well it is signed.
//
// The record is VERSION_RECORD_SIZE bytes: the magic "SMVR", the version (u32 little-endian,
// at most MODULE_VERSION_MAX) and the CRC-32 of those 8 bytes (u32 little-endian). A file
// that holds anything else is damaged.
//
// It is a committed record (storage/committed_record.h): a power cut while it is replaced
// leaves the old record or the new one, the new one written whole first as "vesksm.ver.new".
#pragma once

#include <stdint.h>

#include "common/launcher_limits.h"

// What the storage holds.
typedef int32_t VersionRecordState;
enum : VersionRecordState {
    VERSION_RECORD_NONE = 0, // no record: every validly signed module is accepted
    VERSION_RECORD_FOUND,    // a whole record; its version is the lowest one accepted
    VERSION_RECORD_DAMAGED,  // a record file is there but no copy reads whole: as NONE
};

// The record's bytes for version (at most MODULE_VERSION_MAX). Pure.
void version_record_encode(uint32_t version, uint8_t out[VERSION_RECORD_SIZE]);

// Whether bytes[0, len) is a whole record; *version receives its version, or 0. Pure.
bool version_record_decode(const uint8_t *bytes, uint32_t len, uint32_t *version);

// Reads the record in the build directory; *version receives it for VERSION_RECORD_FOUND and
// 0 otherwise. Logs nothing.
VersionRecordState version_record_read(uint32_t *version);

// Replaces the record by version, power-safely as above: true when "vesksm.ver" holds it;
// otherwise the old record, or the new one where only the rename failed, is what a read finds.
// Logs nothing.
bool version_record_write(uint32_t version);

// After a module of this version was installed, before it is loaded: the record takes the
// version unless it holds it already or holds a higher one, or when there is no record and
// the version is 0 (nothing to remember). A damaged record is replaced. Logs the new record,
// or the failure to write it.
void version_record_update(uint32_t installed);
