// Types shared by the launcher's subsystems.
#pragma once

#include <stdint.h>

// What the launcher is doing; transitions belong to the state machine.
typedef uint8_t LauncherState;
enum : LauncherState {
    LAUNCHER_CHECK = 0,
    LAUNCHER_DOWNLOADING = 1,
    LAUNCHER_STARTED = 3,
    LAUNCHER_RUNNING = 4,
    LAUNCHER_EXIT_PENDING = 5,
    LAUNCHER_EXITING = 6,
    LAUNCHER_RUN_PENDING = 7,
    LAUNCHER_RESTART_PENDING = 8,
    LAUNCHER_RELOAD_PENDING = 9,
};

// Index of a message text.
typedef int32_t MessageId;
enum : MessageId {
    MSG_NONE = -1,
    MSG_LOAD_ERROR = 0,
    MSG_EXIT = 1,
    MSG_BACK_TO_AS = 2,
    MSG_OUT_OF_MEMORY = 3,
    MSG_CLOSE_APPS = 4,
    MSG_SYSTEM_ERROR = 5,
    MSG_NETWORK_ERROR = 6,
    MSG_LOAD_ERROR_RETRY = 7,
    MSG_INSERT_SIM = 8,
    MSG_INSUFFICIENT_MEMORY = 9,
    MSG_DOWNLOADING = 10,
    MSG_FAILS_TO_LOAD = 11,
    MSG_INSERT_TCARD = 12,
    MSG_COUNT = 13,
};

// What the downloader reports to its client's callback.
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
