// What a run did, told at its end to a person (a few lines) and to a script (one JSON
// object): how it ended, the store module's loads and starts, the network, the applications
// started and the frames. The figures are the services' own counts, so the summary needs no
// trace; only the module host's loads, starts and warnings and the applications it started
// come from its trace events ("sm_load", "sm_call", "sm_left", "sm_exit_overdue",
// "sm_entries_missing", "sm_op_missing", "app_start"), which the summary observes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "log/trace_event.h"
#include "net/tcp_service.h"

namespace host {

class Runtime;

// One more part of the summary, told by whoever drove the launcher (launcher-sim's downloader
// alone, say): a line for a person, and for a script the fields of an object named by the
// event's name.
struct SummaryPart {
    std::string line;
    TraceEvent fields;
};

// A load of the store module that the host refused, with its reason.
struct LoadRefusal {
    std::string path;
    int64_t result = 0;
    std::string reason;
};

// Everything the summary tells.
struct RunFacts {
    uint64_t elapsed_ms = 0;
    std::string end_reason; // empty: the run did not end by itself
    int end_status = 0;
    uint64_t modules_loaded = 0;
    std::vector<std::string> load_paths; // each path loaded from, once, in order
    uint64_t loads_refused = 0; // by the host, and by the launcher's checks (count_refusals)
    std::optional<LoadRefusal> last_refusal; // of the loads refused by the host, the last
    bool last_load_refused = false;          // and the last load attempt was that one
    uint64_t modules_started = 0;
    // What the store module did wrong: what it left registered at its unloads ("key
    // callback", "timer 3"), exits it did not report in time, the entries a load lacked, and
    // the operations it looked up that the host lacks.
    std::vector<std::string> left_behind;
    uint64_t exits_overdue = 0;
    std::vector<int64_t> missing_entries;
    std::vector<std::string> ops_missing;
    net::TcpCounters network;
    std::vector<std::string> apps_started;
    uint64_t app_start_failures = 0;
    uint64_t frames = 0;
    std::optional<std::filesystem::path> screens_dir; // none: frames were not written
    std::vector<std::string> last_texts;              // the texts of the last frame
    std::vector<SummaryPart> parts;
};

class RunSummary {
  public:
    // Every trace event passes through here; the module host's are counted.
    void observe(const TraceEvent &event);
    // Modules refused before any load was asked of the host (the launcher's own checks: the
    // signature, the version), counted with the loads the host refused.
    void count_refusals(uint64_t count) { observed_.loads_refused += count; }
    // A part told after the standard ones, in the order added.
    void add_part(SummaryPart part) { observed_.parts.push_back(std::move(part)); }

    // The facts of rt's run as they stand.
    RunFacts facts(const Runtime &rt) const;
    // What observe() and add_part() gathered, alone.
    const RunFacts &observed() const { return observed_; }

  private:
    RunFacts observed_; // the module host's figures and the parts added
};

// How a run ended, in words ("--timeout passed first") from App's end reason.
std::string run_end_words(const std::string &reason);

// A few lines for a person, each ended by a line feed.
std::string summary_text(const RunFacts &facts);
// One JSON object on one line, without a line end; with event_name, as the trace's event of
// that name (its first field "event"). Its fields are listed in README.md.
std::string summary_json(const RunFacts &facts, const char *event_name = nullptr);

} // namespace host
