// What the downloader hands its client with each event: the report. A client learns how the
// download goes, and why an attempt ended, from the report alone.
#pragma once

#include <stdint.h>

#include "download/download_event.h"
#include "download/http_reason.h"

// Why an attempt ended, why the download starts again, or what a completion rests on,
// X(name, text), numbered from 0 in this order.
#define DOWNLOAD_CAUSE_LIST(X)                                                                     \
    X(DOWNLOAD_CAUSE_NONE, "none")                                                                 \
    X(DOWNLOAD_CAUSE_SILENCE, "no answer within 60 s")                                             \
    X(DOWNLOAD_CAUSE_DATA_STOPPED, "no data for 10 s")                                             \
    X(DOWNLOAD_CAUSE_CLOSED, "the server closed the connection before the end")                    \
    X(DOWNLOAD_CAUSE_RESET, "a reset broke the connection before the end")                         \
    X(DOWNLOAD_CAUSE_NOT_CONNECTED, "the connection could not be made")                            \
    X(DOWNLOAD_CAUSE_STALLED, "the transfer stalled")                                              \
    X(DOWNLOAD_CAUSE_REFUSED, "the response was refused")                                          \
    X(DOWNLOAD_CAUSE_NO_RESOURCES, "vm_tcp_connect gave -1")                                       \
    X(DOWNLOAD_CAUSE_CONNECT_REFUSED, "vm_tcp_connect gave -2")                                    \
    X(DOWNLOAD_CAUSE_NOT_SENT, "the request could not be sent")                                    \
    X(DOWNLOAD_CAUSE_BAD_URL, "the URL cannot be used")                                            \
    X(DOWNLOAD_CAUSE_NO_TARGET, "no usable target path")                                           \
    X(DOWNLOAD_CAUSE_NO_MEMORY, "out of memory")                                                   \
    X(DOWNLOAD_CAUSE_UNKNOWN_EVENT, "an unknown TCP event")                                        \
    X(DOWNLOAD_CAUSE_TOO_MANY_BYTES, "more bytes received than the download may take")             \
    X(DOWNLOAD_CAUSE_STORAGE, "the card cannot take the file")                                     \
    X(DOWNLOAD_CAUSE_MEMORY_IN_USE, "the memory a download needs is in use")                       \
    X(DOWNLOAD_CAUSE_UNSIZED_416, "a 416 without the file's size")

typedef int32_t DownloadCause;
#define DOWNLOAD_CAUSE_ENUM(name, text) name,
enum : DownloadCause { DOWNLOAD_CAUSE_LIST(DOWNLOAD_CAUSE_ENUM) DOWNLOAD_CAUSE_COUNT };
#undef DOWNLOAD_CAUSE_ENUM

// The cause's name ("DOWNLOAD_CAUSE_SILENCE"), or "" for a number that is none.
const char *download_cause_name(DownloadCause cause);
// A short text for a cause, e.g. "no answer within 60 s"; never null.
const char *download_cause_text(DownloadCause cause);

// One event and the state it leaves. The cause is set on DOWNLOAD_FAILED,
// DOWNLOAD_STORAGE_FAILED, a DOWNLOAD_STARTED that starts the download again (why it does),
// and a DOWNLOAD_COMPLETED whose file the server did not confirm as whole
// (DOWNLOAD_CAUSE_UNSIZED_416: only the file's reader can tell); else it is
// DOWNLOAD_CAUSE_NONE.
struct DownloadReport {
    DownloadEvent event;
    int32_t done_size;   // bytes now in the target file
    int32_t total_size;  // size of the whole file; 0 while no response has given it
    int32_t http_status; // status of the current or last response; 0: none yet
    DownloadCause cause;
    HttpReason reason;  // the refusal's reason when cause is DOWNLOAD_CAUSE_REFUSED
    const char *detail; // what the cause was, in the server's terms ("HTTP 301 to http://x/
                        // (redirects are not followed)"); "" without a cause; never null;
                        // valid until the callback returns or starts another download
    bool over;          // nothing is open or armed any more: only the client starts it again
};
