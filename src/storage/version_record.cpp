#include "storage/version_record.h"

#include "common/wide_path.h"
#include "platform/vm_log.h"
#include "platform/vm_platform.h"
#include "storage/module_version.h"
#include "storage/storage_paths.h"

namespace {

const char RECORD_NAME[] = "vesksm.ver";
const char NEW_COPY_NAME[] = "vesksm.ver.new";
const uint8_t MAGIC[VERSION_RECORD_MAGIC_SIZE] = {'S', 'M', 'V', 'R'};
const uint32_t CRC_OFFSET = VERSION_RECORD_MAGIC_SIZE + 4;

// The UCS-2 path of a file in the build directory, converted from get_build_path's shared
// buffer at once.
using RecordPath = WidePath<STORAGE_PATH_UCS2_BYTES>;

enum CopyState { COPY_MISSING, COPY_DAMAGED, COPY_WHOLE };

void put_u32(uint8_t *out, uint32_t value) {
    for (uint32_t i = 0; i < 4; ++i) {
        out[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

uint32_t get_u32(const uint8_t *in) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        value |= static_cast<uint32_t>(in[i]) << (8 * i);
    }
    return value;
}

CopyState read_copy(const vm_wchar *path, uint32_t *version) {
    *version = 0;
    int32_t handle = vm_file_open(path, VM_MODE_READ, 1);
    if (handle < 0) {
        return COPY_MISSING;
    }
    // One byte more than a record, so a longer file shows as one.
    uint8_t bytes[VERSION_RECORD_SIZE + 1] = {};
    uint32_t got = 0;
    int32_t result = vm_file_read(handle, bytes, sizeof bytes, &got);
    vm_file_close(handle);
    if (result < 0 || got > sizeof bytes) {
        return COPY_DAMAGED;
    }
    return version_record_decode(bytes, got, version) ? COPY_WHOLE : COPY_DAMAGED;
}

// Creates the file anew with the record; true only when every byte was written and
// committed.
bool write_copy(const vm_wchar *path, uint32_t version) {
    uint8_t bytes[VERSION_RECORD_SIZE];
    version_record_encode(version, bytes);
    int32_t handle = vm_file_open(path, VM_MODE_CREATE_ALWAYS_WRITE, 1);
    if (handle < 0) {
        return false;
    }
    uint32_t written = 0;
    bool whole =
        vm_file_write(handle, bytes, sizeof bytes, &written) >= 0 && written == sizeof bytes;
    bool committed = vm_file_commit(handle) >= 0;
    vm_file_close(handle);
    return whole && committed;
}

} // namespace

uint32_t version_record_crc32(const uint8_t *bytes, uint32_t len) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < len; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

void version_record_encode(uint32_t version, uint8_t out[VERSION_RECORD_SIZE]) {
    for (uint32_t i = 0; i < VERSION_RECORD_MAGIC_SIZE; ++i) {
        out[i] = MAGIC[i];
    }
    put_u32(out + VERSION_RECORD_MAGIC_SIZE, version);
    put_u32(out + CRC_OFFSET, version_record_crc32(out, CRC_OFFSET));
}

bool version_record_decode(const uint8_t *bytes, uint32_t len, uint32_t *version) {
    *version = 0;
    if (bytes == nullptr || len != VERSION_RECORD_SIZE) {
        return false;
    }
    for (uint32_t i = 0; i < VERSION_RECORD_MAGIC_SIZE; ++i) {
        if (bytes[i] != MAGIC[i]) {
            return false;
        }
    }
    uint32_t value = get_u32(bytes + VERSION_RECORD_MAGIC_SIZE);
    if (get_u32(bytes + CRC_OFFSET) != version_record_crc32(bytes, CRC_OFFSET) ||
        value > MODULE_VERSION_MAX) {
        return false;
    }
    *version = value;
    return true;
}

VersionRecordState version_record_read(uint32_t *version) {
    RecordPath record(get_build_path(RECORD_NAME));
    CopyState main_copy = read_copy(record.text, version);
    if (main_copy == COPY_WHOLE) {
        return VERSION_RECORD_FOUND;
    }
    RecordPath fallback(get_build_path(NEW_COPY_NAME));
    CopyState new_copy = read_copy(fallback.text, version);
    if (new_copy == COPY_WHOLE) {
        return VERSION_RECORD_FOUND;
    }
    return main_copy == COPY_DAMAGED || new_copy == COPY_DAMAGED ? VERSION_RECORD_DAMAGED
                                                                 : VERSION_RECORD_NONE;
}

int32_t version_record_write(uint32_t version) {
    if (version > MODULE_VERSION_MAX) {
        return 0;
    }
    RecordPath record(get_build_path(RECORD_NAME));
    RecordPath new_copy(get_build_path(NEW_COPY_NAME));
    uint32_t ignored = 0;
    // The file written is never the only whole record there is.
    if (read_copy(record.text, &ignored) != COPY_WHOLE &&
        read_copy(new_copy.text, &ignored) == COPY_WHOLE) {
        // A cut before the rename left the new copy as the record: "vesksm.ver" is written in
        // place, and the copy stays the fallback until then.
        if (!write_copy(record.text, version)) {
            return 0;
        }
        vm_file_delete(new_copy.text);
        return 1;
    }
    // "vesksm.ver" stays as it is until the new copy is whole; after the delete the new copy
    // is what a reader finds, until the rename gives it the record's name.
    if (!write_copy(new_copy.text, version)) {
        return 0;
    }
    vm_file_delete(record.text);
    return vm_file_rename(new_copy.text, record.text) < 0 ? 0 : 1;
}

void version_record_update(uint32_t installed) {
    uint32_t recorded = 0;
    VersionRecordState state = version_record_read(&recorded);
    bool nothing_to_write = state == VERSION_RECORD_FOUND
                                ? recorded >= installed // a reinstall; never lowered
                                : state == VERSION_RECORD_NONE && installed == 0;
    if (nothing_to_write) {
        return;
    }
    if (version_record_write(installed)) {
        LOG_TRACE("vesksm.ver: version %u recorded", static_cast<unsigned>(installed));
    } else {
        LOG_FAIL("fails to write vesksm.ver");
    }
}
