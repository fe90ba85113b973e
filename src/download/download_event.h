// What the downloader reports to its client's callback.
#pragma once

#include <stdint.h>

// X(name, value), in the order of their values from 0.
#define DOWNLOAD_EVENT_LIST(X)                                                                     \
    X(DOWNLOAD_STARTED, 0)                                                                         \
    X(DOWNLOAD_CONNECTED, 1)                                                                       \
    X(DOWNLOAD_REQUEST_SENT, 2)                                                                    \
    X(DOWNLOAD_HEADER_DONE, 3)                                                                     \
    X(DOWNLOAD_PROGRESS, 4)                                                                        \
    X(DOWNLOAD_COMPLETED, 5)                                                                       \
    X(DOWNLOAD_FAILED, 6)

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
