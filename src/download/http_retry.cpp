// What comes after an attempt that ended short of completion: the downloader's one retry
// policy. Progress is the file growing past the largest size it had in this download: a cut
// that brought it reconnects at once on a budget it gives back; attempts without it use the
// budget, and after two in a row each next one waits, doubling up to the watchdog's minute. A
// refusal that proves the bytes on storage stale starts again from 0 at once, once per
// download; a silence and every other failure wait for the watchdog; a storage failure is the
// client's to handle. A server that honours Range is never slowed: its cuts always grow the
// file. Every line logged here says what comes next.
#include "common/launcher_limits.h"
#include "download/download_internal.h"
#include "download/http_download.h"
#include "log/vm_log.h"

namespace {

#define HTTP_TIMER_CAUSE_TEXT(name, text) text,
const char *const CAUSES[] = {HTTP_TIMER_CAUSE_LIST(HTTP_TIMER_CAUSE_TEXT)};
#undef HTTP_TIMER_CAUSE_TEXT
static_assert(sizeof CAUSES / sizeof CAUSES[0] == HTTP_TIMER_CAUSE_COUNT, "every cause has a text");

const char NEXT_BY_WATCHDOG[] = "the next attempt in 60 s";
static_assert(HTTP_WATCHDOG_MS == 60000, "the log line names the watchdog's period");

// The next connection of this attempt, at once.
void connect_again(void) {
    http_close_connection();
    http_close_file();
    http_clear_connection_state();
    http_retest_apn();
}

// Whether the attempt grew the file past the largest size it had in this download; the mark
// moves with it. An attempt that started again from 0 and ended below the mark brought bytes
// the file had already held.
bool grew_the_file(void) {
    HttpRun &run = g_http_run;
    if (g_download_context.done_size > run.largest_size) {
        run.largest_size = g_download_context.done_size;
        return true;
    }
    return false;
}

// The wait before the next attempt once two in a row brought no progress: 1 s, doubling up to
// the watchdog's period.
uint32_t next_wait(void) {
    HttpRun &run = g_http_run;
    if (run.backoff_ms == 0) {
        run.backoff_ms = HTTP_BACKOFF_FIRST_MS;
    } else if (run.backoff_ms < HTTP_BACKOFF_MAX_MS / 2) {
        run.backoff_ms *= 2;
    } else {
        run.backoff_ms = HTTP_BACKOFF_MAX_MS;
    }
    return run.backoff_ms;
}

// Reconnects on the budget. An attempt that grew the file gives back the budget and the wait;
// the others use the budget, and from the third in a row each waits first.
void reconnect(bool progressed) {
    HttpConnection &conn = g_http_retest_apn;
    HttpRun &run = g_http_run;
    if (progressed) {
        conn.retry_left = HTTP_RECONNECTS;
        run.attempts_no_gain = 0;
        run.backoff_ms = 0;
        connect_again();
        return;
    }
    ++run.attempts_no_gain;
    const int32_t in_row = run.attempts_no_gain;
    const int32_t mark = run.largest_size;
    if (conn.retry_left <= 0) {
        LOG_TRACE("downloader: an attempt without progress, %d in a row (the file is not past %d "
                  "bytes); reconnects used up, %s",
                  (int)in_row, (int)mark, NEXT_BY_WATCHDOG);
        http_fail_attempt(HTTP_TIMER_RECONNECTS_USED);
        return;
    }
    --conn.retry_left;
    if (in_row < static_cast<int32_t>(HTTP_BACKOFF_AFTER)) {
        LOG_TRACE("downloader: an attempt without progress, %d in a row (the file is not past %d "
                  "bytes); reconnects at once",
                  (int)in_row, (int)mark);
        connect_again();
        return;
    }
    uint32_t wait = next_wait();
    LOG_TRACE("downloader: an attempt without progress, %d in a row (the file is not past %d "
              "bytes); reconnects in %d s",
              (int)in_row, (int)mark, (int)(wait / 1000));
    http_close_connection();
    http_close_file();
    http_arm_timer(wait, HTTP_TIMER_BACKOFF);
}

// The cause an end carries when the transfer has not named it with the server's words.
DownloadCause cause_of(HttpAttemptEnd end) {
    switch (end) {
    case HTTP_END_RESET:
        return DOWNLOAD_CAUSE_RESET;
    case HTTP_END_NOT_FOUND:
        return DOWNLOAD_CAUSE_NOT_CONNECTED;
    case HTTP_END_NOT_SENT:
        return DOWNLOAD_CAUSE_NOT_SENT;
    default:
        return DOWNLOAD_CAUSE_CLOSED;
    }
}

void refused_then(const char *next) {
    LOG_TRACE("downloader refuses the response: %s; %s", g_http_run.detail, next);
}

} // namespace

const char *http_timer_cause_text(HttpTimerCause cause) {
    return cause >= 0 && cause < HTTP_TIMER_CAUSE_COUNT ? CAUSES[cause] : "an unknown cause";
}

void http_fail_attempt(HttpTimerCause cause) {
    http_close_connection();
    http_close_file();
    http_arm_timer(HTTP_WATCHDOG_MS, cause);
    http_notify_end(DOWNLOAD_FAILED);
}

void http_backoff_fired(void) {
    LOG_TRACE("downloader reconnects after %d s, resumes from %d",
              (int)(g_http_run.backoff_ms / 1000), (int)g_download_context.done_size);
    connect_again();
}

void http_end_attempt(HttpAttemptEnd end) {
    HttpRun &run = g_http_run;
    switch (end) {
    case HTTP_END_CLOSED:
    case HTTP_END_RESET:
    case HTTP_END_NOT_FOUND:
    case HTTP_END_RANGE_DONE:
        http_note_end(cause_of(end), HTTP_REASON_NONE, nullptr);
        reconnect(grew_the_file());
        break;
    case HTTP_END_TOO_SLOW:
        // Named by the transfer. What a drip brought is no progress worth a new budget.
        grew_the_file();
        reconnect(false);
        break;
    case HTTP_END_STALE:
        // The bytes on storage were not this file's: the file is empty, its mark 0.
        run.largest_size = 0;
        if (run.restarted_from_zero) {
            refused_then("the file is emptied, the next attempt in 60 s");
            http_fail_attempt(HTTP_TIMER_REFUSAL);
            break;
        }
        run.restarted_from_zero = true;
        refused_then("starts again from 0");
        LOG_TRACE("downloader starts again from 0");
        connect_again();
        break;
    case HTTP_END_REFUSED:
        refused_then(NEXT_BY_WATCHDOG);
        http_fail_attempt(HTTP_TIMER_REFUSAL);
        break;
    case HTTP_END_TOO_MANY_BYTES:
        // Named by the transfer. The watchdog's minute passes before the bound holds again.
        LOG_TRACE("downloader: %s; %s", run.detail, NEXT_BY_WATCHDOG);
        http_fail_attempt(HTTP_TIMER_TOO_MANY_BYTES);
        break;
    case HTTP_END_NOT_SENT:
        http_note_end(cause_of(end), HTTP_REASON_NONE, nullptr);
        http_fail_attempt(HTTP_TIMER_NOT_SENT);
        break;
    case HTTP_END_STORAGE:
    default:
        // Storage is not the network: no request goes out until the client starts again.
        http_note_end(DOWNLOAD_CAUSE_STORAGE, HTTP_REASON_NONE, nullptr);
        LOG_TRACE("download stopped by storage, %d bytes kept",
                  static_cast<int>(g_download_context.done_size));
        http_end_download(DOWNLOAD_STORAGE_FAILED);
        break;
    }
}
