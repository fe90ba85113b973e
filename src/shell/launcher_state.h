// The launcher's state machine: what a paint shows, the module check and the download of the
// store module, and the store module's commands.
#pragma once

#include <stdint.h>

#include "download/download_event.h"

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

extern LauncherState launcher_state;

// The path of the application that the last "run" asks for, owned (dup_string); null when
// none is waiting. Released once its application has been started.
extern char *pending_app_path;
// Tick (ms) at which on_process_command last acted; -1 at start.
extern int32_t last_poll_tick;
// The last percentage of the download; negative while none has been computed since the
// download started.
extern int32_t download_percent;
// The percentage last drawn by a progress event; -1 when none since the download started.
extern int32_t drawn_percent;
// Tick (ms) of the last progress drawing.
extern int32_t last_progress_tick;

// The paint step, after the shell has made sure a layer exists.
void on_paint(void);

// The command step, given the tick count in milliseconds; called every timer period. It
// asks the module for a command at most every LAUNCHER_POLL_PERIOD_MS.
void on_process_command(uint32_t tick);

// The downloader's callback; it counts only while the launcher downloads.
void on_download_event(DownloadEvent event);

// The download's figure: floor(100 x done / total), held to 0..100 (0 for a total of 0 or
// less), exact for every 32-bit count.
int32_t percent_of(int32_t done, int32_t total);

// For tests only: the state machine as at program start (a waiting path is freed).
void launcher_state_reset(void);
