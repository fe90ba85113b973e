// launcher-sim --download URL: the downloader alone, fetching URL into the launcher's
// temporary file with resume, as the launcher would, and the run ends with the outcome.
#pragma once

#include <string>

#include "core/runtime.h"

namespace host {

// Exit status of a run whose download failed.
constexpr int kExitDownloadFailed = 4;

// In place of App::launch: registers the launcher, then starts the download. The run ends
// with status 0 at DOWNLOAD_COMPLETED and kExitDownloadFailed at the first DOWNLOAD_FAILED.
void launch_download(Runtime &rt, const std::string &url);

} // namespace host
