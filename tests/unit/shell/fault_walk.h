// The fault walk's phone: a first run on an empty card (the signed sample module downloaded
// from a scripted server, checked, installed, loaded, and its whole visit: an application,
// a restart from the common module, a reload, the exit), then a second run with the module
// on the card. Everything runs on the manual clock, every platform call through the host's
// fault layer, so a case can fail one call and see what the launcher made of it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "seam/fault_layer.h"

namespace test::walk {

// Where in the walk a call came, as far as a fault there could make a difference: the run,
// the launcher's state, how far the download got, and how many files, connections and
// modules had been opened, closed, renamed or deleted before it.
struct Phase {
    int run = 0;
    int state = 0;
    int download = 0; // 0 none, 1 under way, 2 the headers read, 3 every byte there
    uint64_t steps = 0;
    bool operator==(const Phase &) const = default;
};
using Phases = std::array<std::vector<Phase>, host::kOpCount>;

// What one launch of the phone did.
struct RunReport {
    bool finished = false;  // the launcher ended by itself
    int status = -1;        // its exit status then
    bool repainted = false; // it was still going after a long wait, so it was painted again
    int loads = 0;          // vm_sm_load calls that gave a module
    std::vector<std::string> commands;    // the module's commands, as the launcher logged them
    std::vector<std::string> screen;      // the texts of the last frame
    int state = 0;                        // launcher_state at the end
    size_t open_files_at_end = 0;         // files the launcher left open when the run ended
    uint64_t live_blocks_at_end = 0;      // the heap when the run ended...
    uint64_t live_blocks_after_reset = 0; // ...and once the launcher let go of what it keeps
    uint64_t ended_at_ms = 0;
    std::vector<std::string> log; // the log's messages
};

struct CaseReport {
    std::vector<RunReport> runs;
    int fault_run = -1; // the run in which the planned call failed; -1: it never came
    // The card's module lost or replaced, or a module loaded whose bytes were not the
    // checked ones, each with the call after which it was seen.
    std::vector<std::string> violations;
    std::string module_at_end; // "good", "none" or "other": the module path after the last run
    // The version record after the last run: its version, or -1 when no copy reads whole.
    int64_t record_at_end = -1;
};

// The version the walk's module is signed with.
inline constexpr int64_t kModuleVersion = 3;

// The signed module the server serves, and its key.
const std::string &module_bytes();

// Runs a case: the first run and the second; a third when the fault came in the second, so
// that every case ends with a run after the fault. phases, when given, receives the phase of
// every call (for the walk's plan, from a case without a fault).
CaseReport run_case(std::optional<host::FaultPlan> fault, Phases *phases = nullptr);

// A case's story for a failing assertion: the fault, each run's end and its last log lines.
std::string describe(const CaseReport &report, size_t log_lines = 40);

// The messages the launcher shows when something failed: a run that stops with one of them
// on screen has told the user.
bool shows_failure_message(const std::vector<std::string> &screen);

} // namespace test::walk
