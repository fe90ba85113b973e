/*
 * Keeps one version number in storage and decides after an install whether it must change. The
 * number travels as a u32 body, while framing and storage are left to the committed record
 * functions, which all get the same VERSION_RECORD description. An update reads the record first
 * and writes only when needed.
 */
#include "module_check/version_record.h"

#include "log/vm_log.h"
#include "module_check/module_version.h"
#include "storage/committed_record.h"

namespace {

bool version_in_range(const uint8_t *body) {
    return committed_record_get_u32(body) <= MODULE_VERSION_MAX;
}

const CommittedRecordKind VERSION_RECORD = {"vesksm.ver",
                                            "vesksm.ver.new",
                                            {'S', 'M', 'V', 'R'},
                                            VERSION_RECORD_BODY_SIZE,
                                            version_in_range};

} // namespace

void version_record_encode(uint32_t version, uint8_t out[VERSION_RECORD_SIZE]) {
    uint8_t body[VERSION_RECORD_BODY_SIZE];
    committed_record_put_u32(body, version);
    committed_record_encode(&VERSION_RECORD, body, out);
}

bool version_record_decode(const uint8_t *bytes, uint32_t len, uint32_t *version) {
    uint8_t body[VERSION_RECORD_BODY_SIZE];
    // The body is used even after a failed decode, so the 0 promised for that case depends on
    // committed_record_decode clearing it.
    bool whole = committed_record_decode(&VERSION_RECORD, bytes, len, body);
    *version = committed_record_get_u32(body);
    return whole;
}

VersionRecordState version_record_read(uint32_t *version) {
    uint8_t body[VERSION_RECORD_BODY_SIZE];
    CommittedRecordState state = committed_record_read(&VERSION_RECORD, body);
    *version = committed_record_get_u32(body);
    return state == COMMITTED_RECORD_FOUND     ? VERSION_RECORD_FOUND
           : state == COMMITTED_RECORD_DAMAGED ? VERSION_RECORD_DAMAGED
                                               : VERSION_RECORD_NONE;
}

bool version_record_write(uint32_t version) {
    // Refused before anything is stored, so the old record stays; a larger number would also fail
    // version_in_range.
    if (version > MODULE_VERSION_MAX) {
        return false;
    }
    uint8_t body[VERSION_RECORD_BODY_SIZE];
    committed_record_put_u32(body, version);
    return committed_record_write(&VERSION_RECORD, body);
}

void version_record_update(uint32_t installed) {
    uint32_t recorded = 0;
    VersionRecordState state = version_record_read(&recorded);
    // With 12 recorded, installing 12 or 9 writes nothing, while 13 replaces it. A damaged record
    // fits neither case, so it is rewritten even when the installed version is 0.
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
