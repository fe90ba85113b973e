// What the downloader reports to its client's callback.
#pragma once

#include <stdint.h>

typedef int32_t DownloadEvent;
enum : DownloadEvent {
    DOWNLOAD_STARTED = 0,
    DOWNLOAD_CONNECTED = 1,
    DOWNLOAD_REQUEST_SENT = 2,
    DOWNLOAD_HEADER_DONE = 3,
    DOWNLOAD_PROGRESS = 4,
    DOWNLOAD_COMPLETED = 5,
    DOWNLOAD_FAILED = 6,
};
