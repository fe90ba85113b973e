#include "storage/committed_record.h"

#include "platform/vm_platform.h"
#include "storage/file_helpers.h"
#include "storage/storage_paths.h"

namespace {

enum CopyState { COPY_MISSING, COPY_DAMAGED, COPY_WHOLE };

void zero(uint8_t *bytes, uint32_t len) {
    for (uint32_t i = 0; i < len; ++i) {
        bytes[i] = 0;
    }
}

CopyState read_copy(const CommittedRecordKind *kind, const vm_wchar *path, uint8_t *body) {
    zero(body, kind->body_size);
    int32_t handle = vm_file_open(path, VM_MODE_READ, 1);
    if (handle < 0) {
        return COPY_MISSING;
    }
    // One byte more than the largest record, so a longer file shows as one.
    uint8_t bytes[COMMITTED_RECORD_SIZE_MAX + 1] = {};
    uint32_t got = 0;
    int32_t result = vm_file_read(handle, bytes, sizeof bytes, &got);
    vm_file_close(handle);
    if (result < 0 || got > sizeof bytes) {
        return COPY_DAMAGED;
    }
    return committed_record_decode(kind, bytes, got, body) ? COPY_WHOLE : COPY_DAMAGED;
}

// Creates the file anew with the record; true only when every byte was written and
// committed.
bool write_copy(const CommittedRecordKind *kind, const vm_wchar *path, const uint8_t *body) {
    uint8_t bytes[COMMITTED_RECORD_SIZE_MAX];
    committed_record_encode(kind, body, bytes);
    uint32_t size = committed_record_size(kind);
    int32_t handle = vm_file_open(path, VM_MODE_CREATE_ALWAYS_WRITE, 1);
    if (handle < 0) {
        return false;
    }
    uint32_t written = 0;
    bool whole = vm_file_write(handle, bytes, size, &written) >= 0 && written == size;
    bool committed = vm_file_commit(handle) >= 0;
    vm_file_close(handle);
    return whole && committed;
}

} // namespace

uint32_t committed_record_get_u32(const uint8_t *bytes) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        value |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    }
    return value;
}

void committed_record_put_u32(uint8_t *out, uint32_t value) {
    for (uint32_t i = 0; i < 4; ++i) {
        out[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

uint32_t committed_record_crc32(const uint8_t *bytes, uint32_t len) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < len; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

uint32_t committed_record_size(const CommittedRecordKind *kind) {
    return COMMITTED_RECORD_MAGIC_SIZE + kind->body_size + COMMITTED_RECORD_CRC_SIZE;
}

void committed_record_encode(const CommittedRecordKind *kind, const uint8_t *body, uint8_t *out) {
    for (uint32_t i = 0; i < COMMITTED_RECORD_MAGIC_SIZE; ++i) {
        out[i] = kind->magic[i];
    }
    for (uint32_t i = 0; i < kind->body_size; ++i) {
        out[COMMITTED_RECORD_MAGIC_SIZE + i] = body[i];
    }
    uint32_t covered = COMMITTED_RECORD_MAGIC_SIZE + kind->body_size;
    committed_record_put_u32(out + covered, committed_record_crc32(out, covered));
}

bool committed_record_decode(const CommittedRecordKind *kind, const uint8_t *bytes, uint32_t len,
                             uint8_t *body) {
    zero(body, kind->body_size);
    if (bytes == nullptr || len != committed_record_size(kind)) {
        return false;
    }
    for (uint32_t i = 0; i < COMMITTED_RECORD_MAGIC_SIZE; ++i) {
        if (bytes[i] != kind->magic[i]) {
            return false;
        }
    }
    uint32_t covered = COMMITTED_RECORD_MAGIC_SIZE + kind->body_size;
    const uint8_t *found = bytes + COMMITTED_RECORD_MAGIC_SIZE;
    if (committed_record_get_u32(bytes + covered) != committed_record_crc32(bytes, covered) ||
        (kind->body_valid != nullptr && !kind->body_valid(found))) {
        return false;
    }
    for (uint32_t i = 0; i < kind->body_size; ++i) {
        body[i] = found[i];
    }
    return true;
}

CommittedRecordState committed_record_read(const CommittedRecordKind *kind, uint8_t *body) {
    StoragePath path;
    WideStoragePath record(get_build_path(kind->name, &path));
    CopyState main_copy = read_copy(kind, record.text, body);
    if (main_copy == COPY_WHOLE) {
        return COMMITTED_RECORD_FOUND;
    }
    WideStoragePath fallback(get_build_path(kind->new_name, &path));
    CopyState new_copy = read_copy(kind, fallback.text, body);
    if (new_copy == COPY_WHOLE) {
        return COMMITTED_RECORD_FOUND;
    }
    return main_copy == COPY_DAMAGED || new_copy == COPY_DAMAGED ? COMMITTED_RECORD_DAMAGED
                                                                 : COMMITTED_RECORD_NONE;
}

bool committed_record_write(const CommittedRecordKind *kind, const uint8_t *body) {
    StoragePath path;
    WideStoragePath record(get_build_path(kind->name, &path));
    WideStoragePath new_copy(get_build_path(kind->new_name, &path));
    uint8_t ignored[COMMITTED_RECORD_BODY_MAX];
    // The file written is never the only whole record there is.
    if (read_copy(kind, record.text, ignored) != COPY_WHOLE &&
        read_copy(kind, new_copy.text, ignored) == COPY_WHOLE) {
        // A cut before the rename left the new copy as the record: NAME is written in place,
        // and the copy stays the fallback until then.
        if (!write_copy(kind, record.text, body)) {
            return false;
        }
        vm_file_delete(new_copy.text);
        return true;
    }
    // NAME stays as it is until the new copy is whole; after the delete the new copy is what a
    // reader finds, until the rename gives it the record's name.
    if (!write_copy(kind, new_copy.text, body)) {
        return false;
    }
    vm_file_delete(record.text);
    return vm_file_rename(new_copy.text, record.text) >= 0;
}

bool committed_record_delete(const CommittedRecordKind *kind) {
    StoragePath path;
    WideStoragePath record(get_build_path(kind->name, &path));
    WideStoragePath new_copy(get_build_path(kind->new_name, &path));
    // A missing file is the normal case: what counts is that neither is left.
    vm_file_delete(new_copy.text);
    vm_file_delete(record.text);
    uint8_t ignored[COMMITTED_RECORD_BODY_MAX];
    return read_copy(kind, record.text, ignored) == COPY_MISSING &&
           read_copy(kind, new_copy.text, ignored) == COPY_MISSING;
}
