// A record of a few bytes kept in a file of the build directory (beside the module), replaced
// so that a power cut leaves the old record or the new one. The version record and the crash
// mark are two such records.
//
// A record's bytes are a 4-byte magic, a body of a size fixed by its kind, and the CRC-32 of
// both (u32 little-endian). A file that holds anything else is damaged.
//
// The file service has open, write, commit, close, delete and a rename that never replaces a
// file, so the new record is first written whole and committed under a second name (NAME.new),
// and the reader falls back to that copy when NAME does not read whole:
//
//   write, only the new copy whole (a cut came between the delete and the rename):
//                               write and commit NAME itself; delete NAME.new
//   write, any other time:      write and commit NAME.new; delete NAME;
//                               rename NAME.new to NAME
//   read:                       NAME when it reads whole, else NAME.new
//   delete:                     delete NAME.new, then NAME
//
// The file being written is never the only whole record. In the first case the new copy
// stays the fallback until NAME is whole again; in the second, a cut leaves NAME as it was
// until the delete, then the committed new copy until the rename. A delete never leaves the
// new copy as the only record: NAME stays the record until it goes itself. This relies on the
// platform's commit making a file's bytes durable before the calls after it, and on a delete
// or a rename being all or nothing.
#pragma once

#include <stdint.h>

#include "common/launcher_limits.h"

// One kind of record: its files and its layout.
struct CommittedRecordKind {
    const char *name;     // "vesksm.ver", in the build directory
    const char *new_name; // "vesksm.ver.new"
    uint8_t magic[COMMITTED_RECORD_MAGIC_SIZE];
    uint32_t body_size; // at most COMMITTED_RECORD_BODY_MAX
    // Whether a body whose check value fits is whole as well (a value in range); null: all are.
    bool (*body_valid)(const uint8_t *body);
};

// What the storage holds.
typedef int32_t CommittedRecordState;
enum : CommittedRecordState {
    COMMITTED_RECORD_NONE = 0, // neither file is there
    COMMITTED_RECORD_FOUND,    // a whole record
    COMMITTED_RECORD_DAMAGED,  // a file is there but no copy reads whole
};

// The bytes of a whole record of kind: magic, body, CRC-32.
uint32_t committed_record_size(const CommittedRecordKind *kind);

// The record's bytes for body (kind->body_size bytes) into out (committed_record_size). Pure.
void committed_record_encode(const CommittedRecordKind *kind, const uint8_t *body, uint8_t *out);

// Whether bytes[0, len) is a whole record of kind; body (kind->body_size bytes) receives its
// body, or zeros. Pure.
bool committed_record_decode(const CommittedRecordKind *kind, const uint8_t *bytes, uint32_t len,
                             uint8_t *body);

// Reads the record; body receives it for COMMITTED_RECORD_FOUND and zeros otherwise. Logs
// nothing.
CommittedRecordState committed_record_read(const CommittedRecordKind *kind, uint8_t *body);

// Replaces the record by body, power-safely as above: true when NAME holds it; otherwise the
// old record, or the new one where only the rename failed, is what a read finds. Logs
// nothing.
bool committed_record_write(const CommittedRecordKind *kind, const uint8_t *body);

// Deletes the record, the new copy first: true when neither file is left. Logs nothing.
bool committed_record_delete(const CommittedRecordKind *kind);

// The CRC-32 (IEEE 802.3, reflected, as zlib computes it) of len bytes. Pure.
uint32_t committed_record_crc32(const uint8_t *bytes, uint32_t len);

// Little-endian u32 at bytes, and into out.
uint32_t committed_record_get_u32(const uint8_t *bytes);
void committed_record_put_u32(uint8_t *out, uint32_t value);
