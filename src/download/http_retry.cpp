// What comes after an attempt that ended short of completion: the downloader's one retry
// policy. A cut reconnects at once on a budget that progress gives back; a refusal that proves
// the bytes on storage stale starts again from 0 at once, once per download; a silence and
// every other failure wait for the watchdog; a storage failure is the client's to handle.
#include "common/launcher_limits.h"
#include "common/shared_buffer.h"
#include "download/download_internal.h"
#include "download/http_download.h"
#include "platform/vm_log.h"

namespace {

// The stale restart is bounded: a server that keeps contradicting the bytes it sent then waits
// for the watchdog like any other refusal.
bool g_restarted_from_zero = false;

#define HTTP_TIMER_CAUSE_TEXT(name, text) text,
const char *const CAUSES[] = {HTTP_TIMER_CAUSE_LIST(HTTP_TIMER_CAUSE_TEXT)};
#undef HTTP_TIMER_CAUSE_TEXT
static_assert(sizeof CAUSES / sizeof CAUSES[0] == HTTP_TIMER_CAUSE_COUNT, "every cause has a text");

// The next connection of this attempt, at once.
void connect_again(void) {
    http_close_connection();
    http_close_file();
    http_clear_connection_state();
    http_retest_apn();
}

// Reconnects on the budget. A connection that brought bytes into the file reconnects without
// using it and gives back what earlier cuts used, so only cuts in a row without progress count
// toward a failure.
void reconnect(bool progressed) {
    HttpConnection &conn = g_http_retest_apn;
    if (progressed) {
        conn.retry_left = HTTP_RECONNECTS;
    } else if (conn.retry_left <= 0) {
        http_fail_attempt(HTTP_TIMER_RECONNECTS_USED);
        return;
    } else {
        --conn.retry_left;
    }
    connect_again();
}

} // namespace

const char *http_timer_cause_text(HttpTimerCause cause) {
    return cause >= 0 && cause < HTTP_TIMER_CAUSE_COUNT ? CAUSES[cause] : "an unknown cause";
}

void http_retry_begin_download(void) {
    g_restarted_from_zero = false;
}

void http_fail_attempt(HttpTimerCause cause) {
    http_close_connection();
    http_close_file();
    http_arm_timer(HTTP_WATCHDOG_MS, cause);
    http_notify(DOWNLOAD_FAILED);
}

void http_end_attempt(HttpAttemptEnd end) {
    switch (end) {
    case HTTP_END_LOST:
    case HTTP_END_RANGE_DONE:
        reconnect(http_connection_body_bytes() > 0);
        break;
    case HTTP_END_TOO_SLOW:
        reconnect(false); // what a drip brought is no progress worth a new budget
        break;
    case HTTP_END_STALE:
        if (g_restarted_from_zero) {
            http_fail_attempt(HTTP_TIMER_REFUSAL);
            break;
        }
        g_restarted_from_zero = true;
        LOG_TRACE("downloader starts again from 0");
        connect_again();
        break;
    case HTTP_END_REFUSED:
        http_fail_attempt(HTTP_TIMER_REFUSAL);
        break;
    case HTTP_END_NOT_SENT:
        http_fail_attempt(HTTP_TIMER_NOT_SENT);
        break;
    case HTTP_END_STORAGE:
    default:
        // Storage is not the network: no request goes out until the client starts again.
        http_close_connection();
        http_close_file();
        http_stop_timer();
        shared_buffer_give(SHARED_BUFFER_DOWNLOAD);
        LOG_TRACE("download stopped by storage, %d bytes kept",
                  static_cast<int>(g_download_context.done_size));
        http_notify(DOWNLOAD_STORAGE_FAILED);
        break;
    }
}
