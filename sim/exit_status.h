// launcher-sim's exit statuses, which scripts and the tests rely on.
#pragma once

namespace sim {

enum ExitStatus : int {
    EXIT_OK = 0,              // the launcher ended through vm_exit_app, or the phone quit it
    EXIT_HOST_FAILURE = 1,    // a bad profile, or the host could not go on (a lost display)
    EXIT_USAGE = 2,           // a bad command line
    EXIT_TIMEOUT = 3,         // --timeout passed first, or nothing was left to happen
    EXIT_DOWNLOAD_FAILED = 4, // --download: the download failed
};

// A run stopped by SIGINT or SIGTERM ends as the shell reports a process ended by that signal.
inline constexpr int kSignalStatusBase = 128;

// The statuses as --help lists them, one a line.
inline constexpr const char *kExitStatusHelp =
    "Exit status:\n"
    "  0         the launcher ended through vm_exit_app or the phone quit it\n"
    "            (--download: the file is complete)\n"
    "  1         a bad profile, or the host could not go on (the window's display went away,\n"
    "            too few file descriptors, too little memory)\n"
    "  2         bad usage (an unknown option, an option in the wrong form, no drive)\n"
    "  3         --timeout passed first\n"
    "  4         --download: the download failed\n"
    "  130, 143  stopped by SIGINT or SIGTERM (128 and the signal's number)\n";

} // namespace sim
