// launcher-sim's command line: the options as given, and the help that lists them with the
// phone's actions, the exit statuses, the window's keys and the profile's keys.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sim {

struct Options {
    std::string profile_file;
    std::vector<std::string> settings; // KEY=VALUE
    std::vector<std::string> drives;   // LETTER=DIR
    std::string res_dir;
    std::string log_file;
    std::string trace_file;
    std::string screens_dir;
    std::string summary_json_file;
    std::string timeout;              // seconds
    std::vector<std::string> actions; // MS:ACTION, or @FILE
    std::string record_file;          // the run's inputs, written as an --at script
    bool window = false;
    std::string scale; // window pixels per phone pixel; empty: the largest that fits
    std::string skin;  // "phone" (the default) or "none"
    std::string download_url;
    bool quiet = false;   // no summary at the end
    bool verbose = false; // the launcher's log on standard error (unless --log)
};

// Reads argv into options. A status to end with at once for --help and --version (printed
// on standard output, 0) and for a command line that cannot be read (one line on standard
// error, 2); nullopt when the run goes on.
std::optional<int> parse_command_line(int argc, char **argv, Options &options);

// What launcher-sim says when it has no drive to run on: what to pass, and where to look.
std::string no_drive_usage();

} // namespace sim
