// launcher-sim --download URL: the downloader alone, fetching URL into the launcher's
// temporary file with resume, as the launcher would. The run ends at the outcome: complete,
// or the first failure, which is DOWNLOAD_FAILED, DOWNLOAD_STORAGE_FAILED (the card cannot
// take the file) or the watchdog's restart of an attempt that went silent. One line on
// standard error tells it, with the cause of a failure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/runtime.h"

namespace sim {

// In place of App::launch: registers the launcher, then starts the download.
void launch_download(host::Runtime &rt, const std::string &url);

// What is known of the attempt that failed, for its cause.
struct FailedAttempt {
    bool url_is_http = true;  // the downloader could read the URL
    bool watchdog = false;    // the watchdog restarted it: nothing came for too long
    bool data_came = false;   // bytes came in it (the watchdog was the data watchdog)
    int32_t tcp_event = 0;    // the TCP event during which it failed; 0: none
    int32_t http_status = 0;  // the response's status; 0: none came
    bool connect_now = false; // it failed as vm_tcp_connect gave no connection
    std::optional<host::net::FailedConnect> failed_connect; // the last connect that failed
};

// "HTTP 404", "connection refused by 127.0.0.1:8080", "not an http:// URL", "no answer
// within 60 s", ...
std::string failure_cause(const FailedAttempt &attempt);

// The download's line for standard error ("launcher-sim: download failed: HTTP 404 (...)"),
// and its part of the run's summary ("download"); call them once the run has ended.
std::string download_report_line(const host::Runtime &rt);
host::SummaryPart download_summary_part();

} // namespace sim
