// The launcher's state machine: what a paint shows, the module check and the download of the
// store module, and the store module's commands.
#pragma once

#include <stdint.h>

#include "download/download_report.h"

// What the launcher is doing, X(name, value); transitions belong to the state machine. 2 is
// no state.
#define LAUNCHER_STATE_LIST(X)                                                                     \
    X(LAUNCHER_CHECK, 0)                                                                           \
    X(LAUNCHER_DOWNLOADING, 1)                                                                     \
    X(LAUNCHER_STARTED, 3)                                                                         \
    X(LAUNCHER_RUNNING, 4)                                                                         \
    X(LAUNCHER_EXIT_PENDING, 5)                                                                    \
    X(LAUNCHER_EXITING, 6)                                                                         \
    X(LAUNCHER_RUN_PENDING, 7)                                                                     \
    X(LAUNCHER_RESTART_PENDING, 8)                                                                 \
    X(LAUNCHER_RELOAD_PENDING, 9)

typedef uint8_t LauncherState;
#define LAUNCHER_STATE_ENUM(name, value) name = value,
enum : LauncherState { LAUNCHER_STATE_LIST(LAUNCHER_STATE_ENUM) };
#undef LAUNCHER_STATE_ENUM

// The state's name ("LAUNCHER_CHECK"), or "" for a value that is none.
inline const char *launcher_state_name(LauncherState state) {
#define LAUNCHER_STATE_CASE(name, value)                                                           \
    case name:                                                                                     \
        return #name;
    switch (state) {
        LAUNCHER_STATE_LIST(LAUNCHER_STATE_CASE)
    default:
        return "";
    }
#undef LAUNCHER_STATE_CASE
}

// The state machine's record. Its transitions and figures are the state machine's; others
// only read launcher_state and download_percent.
struct LauncherMachine {
    LauncherState launcher_state;
    // The path of the application that the last "run" asks for, owned (dup_string); null when
    // none is waiting. Released once its application has been started.
    char *pending_app_path;
    // Tick (ms) at which on_process_command last acted; -1 at start.
    int32_t last_poll_tick;
    // The last percentage of the download; negative while none has been computed since the
    // download started.
    int32_t download_percent;
    // The percentage last drawn by a progress event; -1 when none since the download started.
    int32_t drawn_percent;
    // Tick (ms) of the last progress drawing.
    int32_t last_progress_tick;
    // Refused downloads in a row; a valid install clears it.
    uint32_t invalid_downloads;
    // Paints in a row whose check of the module could not be made.
    uint32_t undecided_paints;
    // "network error!" is the last fact about the download: paints show it until the next
    // figure.
    bool failure_shown;
};

extern LauncherMachine g_launcher;

// The paint step, after the shell has made sure a layer exists.
void on_paint(void);

// The command step, given the tick count in milliseconds; called every timer period. It
// asks the module for a command at most every LAUNCHER_POLL_PERIOD_MS.
void on_process_command(uint32_t tick);

// The downloader's callback, handed a report with each event; it counts only while the
// launcher downloads.
void on_download_event(const DownloadReport *report);

// The download's figure: floor(100 x done / total), held to 0..100 (0 for a total of 0 or
// less), exact for every 32-bit count.
int32_t percent_of(int32_t done, int32_t total);

// For tests only: the state machine as at program start (a waiting path is freed).
void launcher_state_reset(void);
