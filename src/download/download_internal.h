// What the connection half (http_download.cpp), the transfer half (http_transfer.cpp) and the
// retry policy (http_retry.cpp) of the downloader share. Not for the downloader's clients.
#pragma once

#include <stdint.h>

#include "common/launcher_limits.h"
#include "download/download_report.h"
#include "download/http_request.h"

// Why the downloader's timer is armed: what its firing restarts the download after, for the
// restart's log line. X(name, text), numbered from 0 in this order.
#define HTTP_TIMER_CAUSE_LIST(X)                                                                   \
    X(HTTP_TIMER_NO_EVENT, "no event for 60 s")                                                    \
    X(HTTP_TIMER_NO_DATA, "no data for 10 s")                                                      \
    X(HTTP_TIMER_RECONNECTS_USED, "reconnects used up")                                            \
    X(HTTP_TIMER_REFUSAL, "a refusal")                                                             \
    X(HTTP_TIMER_CONNECT_REFUSED, "a refused connect")                                             \
    X(HTTP_TIMER_NO_RESOURCES, "no network resources")                                             \
    X(HTTP_TIMER_NOT_SENT, "a request that could not be sent")                                     \
    X(HTTP_TIMER_UNUSABLE_START, "no usable URL or target path")                                   \
    X(HTTP_TIMER_UNKNOWN_EVENT, "an unknown TCP event")                                            \
    X(HTTP_TIMER_BACKOFF, "attempts without progress")                                             \
    X(HTTP_TIMER_TOO_MANY_BYTES, "the bytes a download may receive")                               \
    X(HTTP_TIMER_NO_DATA_LONG, "no data for 60 s")

typedef int32_t HttpTimerCause;
#define HTTP_TIMER_CAUSE_ENUM(name, text) name,
enum : HttpTimerCause { HTTP_TIMER_CAUSE_LIST(HTTP_TIMER_CAUSE_ENUM) HTTP_TIMER_CAUSE_COUNT };
#undef HTTP_TIMER_CAUSE_ENUM

// A short text for a cause, e.g. "no data for 10 s"; never null.
const char *http_timer_cause_text(HttpTimerCause cause);

// How an attempt (one connection's request and response) ended short of completion.
typedef int32_t HttpAttemptEnd;
enum : HttpAttemptEnd {
    HTTP_END_CLOSED = 0,    // the server closed the connection
    HTTP_END_RESET,         // a reset broke it
    HTTP_END_NOT_FOUND,     // it could not be made (its host was not found)
    HTTP_END_RANGE_DONE,    // a response delivered all it carried, short of the file's end
    HTTP_END_TOO_SLOW,      // below the progress floor: it would take too long to finish
    HTTP_END_STALE,         // a refusal proved the bytes on storage stale and emptied the file
    HTTP_END_REFUSED,       // a response that cannot be used
    HTTP_END_NOT_SENT,      // the request could not be built or sent
    HTTP_END_STORAGE,       // the target file cannot take the download
    HTTP_END_TOO_MANY_BYTES // the download has received all it may
};

// What one download keeps beyond DownloadContext, from http_download to its end. Zero at its
// start.
struct HttpRun {
    HttpUrl url;                   // the parts of the URL copy, checked once at the start
    bool total_known;              // a response has been accepted: its total is known_total
    int32_t known_total;           // the total that the accepted responses give
    int32_t largest_size;          // the most bytes the file has held in this download
    int32_t attempts_no_gain;      // attempts in a row that did not grow the file past that
    uint32_t backoff_ms;           // what the last wait after such attempts was; 0: none yet
    uint32_t received;             // bytes received again, not growing the file, since the start
                                   // or the last restart by the bound
    bool restarted_from_zero;      // the one restart from 0 for stale bytes has been taken
    bool whole_file_only;          // a server answered a range with the whole file (200)
    bool over;                     // nothing is open or armed: only the client starts it again
    HttpTimerCause timer_cause;    // what the armed timer's firing restarts the download after
    DownloadCause cause;           // of the last end of an attempt, for the reports that follow
    HttpReason reason;             // of the last refusal
    char detail[HTTP_DETAIL_SIZE]; // what that end was, in the server's terms
};

extern HttpRun g_http_run;

// The one retry policy: what comes after an attempt that ended as end. Closes what the attempt
// holds, then reconnects at once or after a wait, waits for the watchdog, or gives the
// download up to the client (storage), and reports as the case asks.
void http_end_attempt(HttpAttemptEnd end);
// The wait before a reconnect is over (its timer, the armed one, has fired): connects again.
void http_backoff_fired(void);

// Records why the attempt ended, for the reports and log lines that follow: detail in the
// server's terms, or null for the cause's own text.
void http_note_end(DownloadCause cause, HttpReason reason, const char *detail);
// Reports event with the last end's cause and detail.
void http_notify_end(DownloadEvent event);
// The download is over (complete, or it cannot go on): everything closes, no timer is left,
// the shared buffer is free, and event is reported with the last end's cause.
void http_end_download(DownloadEvent event);

// Stops the armed timer, if any.
void http_stop_timer(void);
// Stops the armed timer and arms the downloader's timer callback after ms, for cause.
void http_arm_timer(uint32_t ms, HttpTimerCause cause);
// Closes the target file when it is open.
void http_close_file(void);
// Closes the connection when there is one.
void http_close_connection(void);
// Ends the attempt for cause: closes the connection and the file, arms the watchdog, which
// brings the next attempt, and reports DOWNLOAD_FAILED with the last end's cause.
void http_fail_attempt(HttpTimerCause cause);
// Clears what belongs to one connection (before every new connection of the download).
void http_clear_connection_state(void);
// Forgets the transfer's records (for the reset).
void http_transfer_reset(void);
