// launcher-sim --download URL: the downloader alone, fetching URL into the launcher's
// temporary file with resume, as the launcher would. The run ends at the outcome: complete,
// or the first failure, which is DOWNLOAD_FAILED, DOWNLOAD_STORAGE_FAILED (the card cannot
// take the file) or the watchdog's restart of an attempt that went silent. One line on
// standard error tells it, with the cause of a failure, from the downloader's report.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "download/download_report.h"
#include "ops/runtime.h"

namespace sim {

// In place of App::launch: registers the launcher, then starts the download.
void launch_download(host::Runtime &rt, const std::string &url);

// What the report said of the attempt that failed, and what the host's TCP service knows of
// the connect behind it.
struct FailedAttempt {
    DownloadCause cause = DOWNLOAD_CAUSE_NONE;
    std::string detail;                                     // the report's words for the cause
    std::optional<host::net::FailedConnect> failed_connect; // the last connect that failed
};

// "HTTP 404", "connection refused by 127.0.0.1:8080", "not an http:// URL", "no answer
// within 60 s", ...: the cause's line in a table, in the report's or the host's words.
std::string failure_cause(const FailedAttempt &attempt);

// The download's line for standard error ("launcher-sim: download failed: HTTP 404 (...)"),
// and its part of the run's summary ("download"); call them once the run has ended.
std::string download_report_line(const host::Runtime &rt);
host::SummaryPart download_summary_part();

} // namespace sim
