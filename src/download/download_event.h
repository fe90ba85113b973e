// What the downloader reports to its client's callback.
#pragma once

#include <stdint.h>

// X(name, value), in the order of their values from 0. DOWNLOAD_STORAGE_FAILED: the target file
// cannot take the download (it does not open for writing, the drive has no room for the bytes
// still missing, or a write came up short). The download is over, as after DOWNLOAD_COMPLETED
// (nothing open, no timer): storage is not the network, and no new request goes out until the
// client starts the download again.
#define DOWNLOAD_EVENT_LIST(X)                                                                     \
    X(DOWNLOAD_STARTED, 0)                                                                         \
    X(DOWNLOAD_CONNECTED, 1)                                                                       \
    X(DOWNLOAD_REQUEST_SENT, 2)                                                                    \
    X(DOWNLOAD_HEADER_DONE, 3)                                                                     \
    X(DOWNLOAD_PROGRESS, 4)                                                                        \
    X(DOWNLOAD_COMPLETED, 5)                                                                       \
    X(DOWNLOAD_FAILED, 6)                                                                          \
    X(DOWNLOAD_STORAGE_FAILED, 7)

typedef int32_t DownloadEvent;
#define DOWNLOAD_EVENT_ENUM(name, value) name = value,
enum : DownloadEvent { DOWNLOAD_EVENT_LIST(DOWNLOAD_EVENT_ENUM) };
#undef DOWNLOAD_EVENT_ENUM

#define DOWNLOAD_EVENT_ONE(name, value) +1
enum : int32_t { DOWNLOAD_EVENT_COUNT = 0 DOWNLOAD_EVENT_LIST(DOWNLOAD_EVENT_ONE) };
#undef DOWNLOAD_EVENT_ONE

// The event's name ("DOWNLOAD_STARTED"), or "" for a number that is none.
inline const char *download_event_name(DownloadEvent event) {
#define DOWNLOAD_EVENT_CASE(name, value)                                                           \
    case name:                                                                                     \
        return #name;
    switch (event) {
        DOWNLOAD_EVENT_LIST(DOWNLOAD_EVENT_CASE)
    default:
        return "";
    }
#undef DOWNLOAD_EVENT_CASE
}
