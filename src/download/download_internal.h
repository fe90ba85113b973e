// What the connection half (http_download.cpp), the transfer half (http_transfer.cpp) and the
// retry policy (http_retry.cpp) of the downloader share. Not for the downloader's clients.
#pragma once

#include <stdint.h>

#include "download/http_response.h"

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
    X(HTTP_TIMER_UNKNOWN_EVENT, "an unknown TCP event")

typedef int32_t HttpTimerCause;
#define HTTP_TIMER_CAUSE_ENUM(name, text) name,
enum : HttpTimerCause { HTTP_TIMER_CAUSE_LIST(HTTP_TIMER_CAUSE_ENUM) HTTP_TIMER_CAUSE_COUNT };
#undef HTTP_TIMER_CAUSE_ENUM

// A short text for a cause, e.g. "no data for 10 s"; never null.
const char *http_timer_cause_text(HttpTimerCause cause);

// How an attempt (one connection's request and response) ended short of completion.
typedef int32_t HttpAttemptEnd;
enum : HttpAttemptEnd {
    HTTP_END_LOST = 0,   // the connection closed, broke, or its host was not found
    HTTP_END_RANGE_DONE, // a response delivered all it carried, short of the file's end
    HTTP_END_TOO_SLOW,   // below the progress floor: it would take too long to finish
    HTTP_END_STALE,      // a refusal proved the bytes on storage stale and emptied the file
    HTTP_END_REFUSED,    // a response that cannot be used
    HTTP_END_NOT_SENT,   // the request could not be built or sent
    HTTP_END_STORAGE,    // the target file cannot take the download
};

// The one retry policy: what comes after an attempt that ended as end. Closes what the attempt
// holds, then reconnects at once, waits for the watchdog, or gives the download up to the
// client (storage), and reports as the case asks.
void http_end_attempt(HttpAttemptEnd end);
// A new download begins: the policy's bounds per download start afresh.
void http_retry_begin_download(void);

// Stops the armed timer, if any.
void http_stop_timer(void);
// Stops the armed timer and arms http_restart after ms, for cause.
void http_arm_timer(uint32_t ms, HttpTimerCause cause);
// Closes the target file when it is open.
void http_close_file(void);
// Closes the connection when there is one.
void http_close_connection(void);
// Ends the attempt for cause: closes the connection and the file, arms the watchdog, which
// brings the next attempt, and reports DOWNLOAD_FAILED.
void http_fail_attempt(HttpTimerCause cause);
// Clears what belongs to one connection (before every new connection of the download).
void http_clear_connection_state(void);
// Body bytes the current connection has written to the file.
int32_t http_connection_body_bytes(void);
// A new download begins: the transfer forgets the total of the last one.
void http_transfer_begin_download(void);
// Forgets the transfer's buffers (for the reset).
void http_transfer_reset(void);
