// What the connection half (http_download.cpp), the transfer half (http_transfer.cpp) and the
// retry policy (http_retry.cpp) of the downloader share. Not for the downloader's clients.
#pragma once

#include <stdint.h>

#include "download/http_response.h"

extern HttpResponse g_http_response;

// Why the downloader's timer is armed: what its firing restarts the download after, for the
// restart's log line.
typedef int32_t HttpTimerCause;
enum : HttpTimerCause {
    HTTP_TIMER_NO_EVENT = 0,    // no TCP event for 60 s
    HTTP_TIMER_NO_DATA,         // no data for 10 s after the last chunk
    HTTP_TIMER_RECONNECTS_USED, // every reconnect of this attempt was used up
    HTTP_TIMER_REFUSAL,         // a response that could not be used
    HTTP_TIMER_CONNECT_REFUSED, // the platform refused to create the connection
    HTTP_TIMER_NO_RESOURCES,    // the platform had no resources for a connection
    HTTP_TIMER_NOT_SENT,        // the request could not be built or sent
    HTTP_TIMER_UNUSABLE_START,  // no usable URL or target path, or no memory for them
    HTTP_TIMER_UNKNOWN_EVENT,   // a TCP event the downloader does not know
    HTTP_TIMER_CAUSE_COUNT,
};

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
