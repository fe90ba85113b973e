// What a run did, told to a person at its end: how it ended, the store module's loads and
// starts, the download, the applications started and the frames. Gathered from the trace's
// events as they are emitted, so it needs no trace file. The download's figures come from
// the TCP service's events: each "tcp_connect" carries one request (the downloader sends one
// GET a connection), each "tcp_read" the bytes it "got".
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "log/trace_event.h"

namespace host {

class RunSummary {
  public:
    // Every trace event passes through here.
    void observe(const TraceEvent &event);

    // A few lines for a person; screens_dir is where frames were written (none: not kept),
    // elapsed_ms the run's length.
    std::string text(const std::optional<std::filesystem::path> &screens_dir,
                     uint64_t elapsed_ms) const;

    uint64_t modules_loaded() const { return modules_loaded_; }
    uint64_t modules_started() const { return modules_started_; }
    uint64_t frames() const { return frames_; }

  private:
    std::string end_reason_;
    int64_t end_status_ = 0;
    bool ended_ = false;
    uint64_t modules_loaded_ = 0;
    uint64_t load_failures_ = 0;
    uint64_t modules_started_ = 0;
    std::vector<std::string> load_paths_; // each path loaded from, once, in order
    uint64_t requests_ = 0;               // connections opened, one request each
    uint64_t received_bytes_ = 0;
    std::vector<std::string> apps_started_;
    uint64_t app_start_failures_ = 0;
    uint64_t frames_ = 0;
    std::vector<std::string> last_texts_;
};

} // namespace host
