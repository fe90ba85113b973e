/*
 * Counts the starts in a row that one release has made without being cleared, and refuses that
 * release once the count reaches a limit. The count is kept on storage, because it has to outlive
 * a run that dies; memory holds only a flag telling whether this run wrote it.
 * crash_mark_before_start raises the count ahead of the load, crash_mark_clear deletes it
 * afterwards, and crash_mark_refuses reads what an earlier run left.
 */
#include "module_check/crash_mark.h"

#include "log/vm_log.h"
#include "storage/committed_record.h"

namespace {

// Body: version, digest, starts.
const uint32_t DIGEST_OFFSET = 4;
const uint32_t STARTS_OFFSET = DIGEST_OFFSET + MODULE_SIG_DIGEST_BYTES;
static_assert(STARTS_OFFSET + 4 == CRASH_MARK_BODY_SIZE, "the body's fields fill it");

const CommittedRecordKind CRASH_MARK = {
    "vesksm.mark", "vesksm.mark.new", {'S', 'M', 'C', 'M'}, CRASH_MARK_BODY_SIZE, nullptr,
};

// Whether this run wrote a mark that is still to be cleared.
struct CrashMarkState {
    bool written;
};
const CrashMarkState CRASH_MARK_AT_START = {false};
CrashMarkState g_crash_mark = CRASH_MARK_AT_START;

void put_body(const CrashMark *mark, uint8_t body[CRASH_MARK_BODY_SIZE]) {
    committed_record_put_u32(body, mark->release.version);
    for (uint32_t i = 0; i < MODULE_SIG_DIGEST_BYTES; ++i) {
        body[DIGEST_OFFSET + i] = mark->release.digest[i];
    }
    committed_record_put_u32(body + STARTS_OFFSET, mark->starts);
}

void get_body(const uint8_t body[CRASH_MARK_BODY_SIZE], CrashMark *mark) {
    mark->release.version = committed_record_get_u32(body);
    for (uint32_t i = 0; i < MODULE_SIG_DIGEST_BYTES; ++i) {
        mark->release.digest[i] = body[DIGEST_OFFSET + i];
    }
    mark->starts = committed_record_get_u32(body + STARTS_OFFSET);
}

// The starts in a row of release that the mark counts: 0 unless it names release.
uint32_t unreported_starts(const ModuleRelease *release) {
    uint8_t body[CRASH_MARK_BODY_SIZE];
    if (committed_record_read(&CRASH_MARK, body) != COMMITTED_RECORD_FOUND) {
        return 0;
    }
    CrashMark mark;
    get_body(body, &mark);
    // One mark is kept for all releases, so starting another release replaces it with a count of 1
    // and the former count is forgotten.
    return same_release(mark.release, *release) ? mark.starts : 0;
}

} // namespace

void crash_mark_encode(const CrashMark *mark, uint8_t out[CRASH_MARK_SIZE]) {
    uint8_t body[CRASH_MARK_BODY_SIZE];
    put_body(mark, body);
    committed_record_encode(&CRASH_MARK, body, out);
}

bool crash_mark_decode(const uint8_t *bytes, uint32_t len, CrashMark *mark) {
    uint8_t body[CRASH_MARK_BODY_SIZE];
    bool whole = committed_record_decode(&CRASH_MARK, bytes, len, body);
    // Runs whatever the result, so it relies on committed_record_decode filling body on failure
    // too.
    get_body(body, mark);
    return whole;
}

bool crash_mark_refuses(const ModuleRelease *release) {
    // With a limit of 2, the first start stores 1, the second stores 2, and the check before a
    // third refuses.
    return unreported_starts(release) >= CRASH_MARK_STARTS_MAX;
}

void crash_mark_before_start(const ModuleRelease *release) {
    CrashMark mark = {*release, unreported_starts(release)};
    if (mark.starts > 0) {
        LOG_TRACE("vesksm.mark: version %u has not reported that it runs since %u start(s)",
                  static_cast<unsigned>(release->version), static_cast<unsigned>(mark.starts));
    }
    // A count that cannot grow any more still refuses the release: it stays where it is.
    if (mark.starts < UINT32_MAX) {
        // Without the guard, UINT32_MAX would wrap to 0 and the release would be accepted again.
        ++mark.starts;
    }
    uint8_t body[CRASH_MARK_BODY_SIZE];
    put_body(&mark, body);
    g_crash_mark.written = true; // whatever a failed write left is cleared all the same
    if (!committed_record_write(&CRASH_MARK, body)) {
        LOG_FAIL("fails to write vesksm.mark");
    }
}

void crash_mark_clear(void) {
    // A mark this run did not write may count an earlier run's death, so it must stay.
    if (!g_crash_mark.written) {
        return;
    }
    g_crash_mark = CRASH_MARK_AT_START;
    if (!committed_record_delete(&CRASH_MARK)) {
        LOG_FAIL("fails to delete vesksm.mark");
    }
}

// Leaves the stored mark alone, so a test can play a new run that finds an old one.
void crash_mark_reset(void) {
    g_crash_mark = CRASH_MARK_AT_START;
}
