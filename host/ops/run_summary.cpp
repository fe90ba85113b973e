/*
 * Gathers figures about a run and tells them as text or as JSON. Trace events reach observe(),
 * which adds up what only events reveal; facts() copies those figures and fills in the rest from
 * the runtime's services. Both summary_text() and summary_json() work from the resulting RunFacts
 * alone, so they need no runtime. The text is built from one helper per line, each ending its line
 * itself.
 */
#include "ops/run_summary.h"

#include <algorithm>
#include <cstdio>

#include "log/trace_json.h"
#include "ops/runtime.h"

namespace host {

namespace {

// Searches in order and returns the first match, or null. The pointer leads into the event, so it
// must not outlive it.
const TraceEvent::Value *field(const TraceEvent &event, std::string_view key) {
    for (const auto &[name, value] : event.fields()) {
        if (name == key) {
            return &value;
        }
    }
    return nullptr;
}

// Integers may be stored signed or unsigned, so both are tried. A missing field and one of another
// type both give nullopt, which callers turn into their own default.
std::optional<int64_t> int_field(const TraceEvent &event, std::string_view key) {
    const TraceEvent::Value *value = field(event, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (const int64_t *number = std::get_if<int64_t>(value)) {
        return *number;
    }
    if (const uint64_t *number = std::get_if<uint64_t>(value)) {
        return static_cast<int64_t>(*number);
    }
    return std::nullopt;
}

// A missing field and one that isn't a string both read as "", so callers can't tell them apart
// from an empty text.
std::string text_field(const TraceEvent &event, std::string_view key) {
    const TraceEvent::Value *value = field(event, key);
    const std::string *text = value != nullptr ? std::get_if<std::string>(value) : nullptr;
    return text != nullptr ? *text : "";
}

} // namespace

// Maps the end reasons known here to phrases; any other reason is shown as it stands, so a new one
// still appears in the summary.
std::string run_end_words(const std::string &reason) {
    std::string words;
    if (reason == "exit_app") {
        words = "the launcher ended itself (vm_exit_app)";
    } else if (reason == "quit") {
        words = "the phone closed the launcher";
    } else if (reason == "timeout") {
        words = "--timeout passed first";
    } else if (reason.rfind("SIG", 0) == 0) {
        // Chosen by the prefix alone, so "SIGTERM" gives "stopped by SIGTERM, ..." without a list
        // of signals.
        words = "stopped by " + reason + ", the way the phone closes an application";
    } else if (reason == "window_lost") {
        words = "the window was lost; the phone closed the launcher";
    } else if (reason == "idle") {
        words = "nothing was left to happen";
    } else {
        words = reason.empty() ? "it stopped" : reason;
    }
    return words;
}

namespace {

std::string end_words(const std::string &reason, int64_t status) {
    return run_end_words(reason) + ", exit status " + std::to_string(status);
}

// 1 gives "once", 3 gives "3 times"; 0 would give "0 times", so store_module_line words zero
// itself.
std::string times(uint64_t count) {
    return count == 1 ? "once" : std::to_string(count) + " times";
}

// Only 1 takes the singular: "0 requests", "1 request", "2 requests".
std::string counted(uint64_t count, const char *one, const char *many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string joined(const std::vector<std::string> &items) {
    std::string out;
    for (const std::string &item : items) {
        out += (out.empty() ? "" : ", ") + item;
    }
    return out;
}

std::string quoted(const std::vector<std::string> &texts) {
    std::vector<std::string> shown;
    for (const std::string &text : texts) {
        shown.push_back("\"" + text + "\"");
    }
    return joined(shown);
}

// ": reason", or nothing for none.
std::string reason_after(const std::string &reason) {
    return reason.empty() ? "" : ": " + reason;
}

// Builds one line from clauses, most of them added only when there is something to tell. Three
// loads from the same path a, with one start, read "loaded 3 times (from a), started once",
// because load_paths holds each path once while the counter holds every load.
std::string store_module_line(const RunFacts &f) {
    std::string out = "  store module: ";
    if (f.modules_loaded == 0) {
        out += "never loaded";
    } else {
        out += "loaded " + times(f.modules_loaded) + " (from " + joined(f.load_paths) +
               "), started " + (f.modules_started == 0 ? "never" : times(f.modules_started));
    }
    if (f.loads_refused > 0) {
        out += "; " + std::to_string(f.loads_refused) + " load(s) refused";
        // Refusals added through count_refusals() raise the counter without a LoadRefusal, so the
        // count can be above zero with no last refusal to describe.
        if (f.last_refusal) {
            out += " (the last with " + std::to_string(f.last_refusal->result) +
                   reason_after(f.last_refusal->reason) + ")";
        }
    }
    if (!f.missing_entries.empty()) {
        std::vector<std::string> entries;
        for (int64_t index : f.missing_entries) {
            entries.push_back(std::to_string(index));
        }
        out += "; lacks entry " + joined(entries);
    }
    if (!f.left_behind.empty()) {
        out += "; left behind at its unload: " + joined(f.left_behind);
    }
    if (f.exits_overdue > 0) {
        out += "; " + counted(f.exits_overdue, "exit", "exits") +
               " not reported within module.exit_report_ms";
    }
    if (!f.ops_missing.empty()) {
        out += "; looked up what the host lacks: " + joined(f.ops_missing);
    }
    return out + "\n";
}

// When the store module's last load was refused, a line on why in the host's words: the last
// line, but for the parts added.
std::string refused_load_line(const RunFacts &f) {
    // last_refusal stays set after a later load succeeds, so the flag is needed too: a refusal
    // followed by a good load gives no line here, though store_module_line still mentions it.
    if (!f.last_load_refused || !f.last_refusal) {
        return "";
    }
    const LoadRefusal &r = *f.last_refusal;
    return "  " + r.path + " did not load (vm_sm_load gave " + std::to_string(r.result) + ")" +
           reason_after(r.reason) + "\n";
}

// Failures are split by cause and left out when zero. One refused connect and two unresolved names
// end the line with "; 1 connect refused, 2 names not resolved".
std::string network_line(const net::TcpCounters &n) {
    std::string out = "  download: " + std::to_string(n.bytes_received) + " bytes received in " +
                      counted(n.requests, "request", "requests");
    std::vector<std::string> failed;
    if (n.refused > 0) {
        failed.push_back(counted(n.refused, "connect", "connects") + " refused");
    }
    if (n.not_resolved > 0) {
        failed.push_back(counted(n.not_resolved, "name", "names") + " not resolved");
    }
    if (n.failed_otherwise > 0) {
        failed.push_back(counted(n.failed_otherwise, "connect", "connects") + " failed otherwise");
    }
    if (!failed.empty()) {
        out += "; " + joined(failed);
    }
    return out + "\n";
}

std::string applications_line(const RunFacts &f) {
    std::string out = "  applications started: " + std::to_string(f.apps_started.size());
    if (!f.apps_started.empty()) {
        out += " (" + joined(f.apps_started) + ")";
    }
    if (f.app_start_failures > 0) {
        out += "; " + std::to_string(f.app_start_failures) + " could not be started";
    }
    return out + "\n";
}

std::string screen_line(const RunFacts &f) {
    std::string out = "  screen: " + counted(f.frames, "frame", "frames");
    out += f.screens_dir ? " written to " + f.screens_dir->string() + "/"
                         : " (not written: no --screens)";
    if (f.frames > 0) {
        // No texts at all and one single empty text both count as a frame without words. With no
        // frames nothing is said about the last one.
        out += f.last_texts.empty() || (f.last_texts.size() == 1 && f.last_texts[0].empty())
                   ? "; the last shows the logo alone"
                   : "; the last shows " + quoted(f.last_texts);
    }
    return out + "\n";
}

} // namespace

// Picks events by name and ignores the rest. Figures only ever grow here, apart from the last
// load's outcome, which each "sm_load" overwrites.
void RunSummary::observe(const TraceEvent &event) {
    const std::string &name = event.name();
    RunFacts &f = observed_;
    if (name == "sm_load") {
        // An event without a usable result counts as refused, through the default of -1; zero and
        // above count as loaded.
        int64_t result = int_field(event, "result").value_or(-1);
        std::string path = text_field(event, "path");
        f.last_load_refused = result < 0;
        if (result >= 0) {
            ++f.modules_loaded;
            if (std::find(f.load_paths.begin(), f.load_paths.end(), path) == f.load_paths.end()) {
                f.load_paths.push_back(path);
            }
        } else {
            ++f.loads_refused;
            std::string reason = text_field(event, "error");
            // The field's presence is enough, whatever its value; it replaces the error text so
            // that a planned refusal isn't taken for a real one.
            if (field(event, "injected") != nullptr) {
                reason = "injected by faults.sm_load";
            }
            f.last_refusal = LoadRefusal{path, result, reason};
        }
    } else if (name == "sm_left") {
        // get_if accepts a null pointer and returns null, so a missing field and one of the wrong
        // type are both skipped without a separate check.
        if (const auto *left = std::get_if<std::vector<std::string>>(field(event, "left"))) {
            // Repeats are kept: the same item left at two unloads is listed twice, unlike the
            // missing entries and operations below, which are listed once.
            f.left_behind.insert(f.left_behind.end(), left->begin(), left->end());
        }
    } else if (name == "sm_exit_overdue") {
        ++f.exits_overdue;
    } else if (name == "sm_entries_missing") {
        if (const auto *missing = std::get_if<std::vector<int64_t>>(field(event, "missing"))) {
            for (int64_t index : *missing) {
                if (std::find(f.missing_entries.begin(), f.missing_entries.end(), index) ==
                    f.missing_entries.end()) {
                    f.missing_entries.push_back(index);
                }
            }
        }
    } else if (name == "sm_op_missing") {
        std::string op = text_field(event, "name");
        if (std::find(f.ops_missing.begin(), f.ops_missing.end(), op) == f.ops_missing.end()) {
            f.ops_missing.push_back(op);
        }
    } else if (name == "sm_call" && int_field(event, "index") == 1) {
        // Only a call with index 1 counts as a start; calls with another index or none change
        // nothing.
        ++observed_.modules_started;
    } else if (name == "app_start") {
        // Just an exact 0 is a success. A missing result compares unequal to 0 and so counts as a
        // failure.
        if (int_field(event, "result") == 0) {
            observed_.apps_started.push_back(text_field(event, "path"));
        } else {
            ++observed_.app_start_failures;
        }
    }
}

// Works on a copy, so it can be called repeatedly during a run without disturbing the gathered
// figures. The fields set here keep their defaults in observed_, which is why observed() can't
// stand in for this.
RunFacts RunSummary::facts(const Runtime &rt) const {
    RunFacts f = observed_;
    f.elapsed_ms = rt.scheduler.now();
    f.end_reason = rt.app.end_reason();
    f.end_status = rt.app.exit_status();
    f.network = rt.tcp.counters();
    f.frames = static_cast<uint64_t>(rt.screen.frames());
    f.screens_dir = rt.screens_dir;
    f.last_texts = rt.screen.last_texts();
    return f;
}

std::string summary_text(const RunFacts &f) {
    // 1234 ms becomes "1.2". Even the largest uint64_t of milliseconds needs 19 characters here,
    // well within the buffer.
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", static_cast<double>(f.elapsed_ms) / 1000.0);
    std::string out =
        "launcher-sim: the run ended after " + std::string(seconds) +
        " s: " + (f.end_reason.empty() ? "it stopped" : end_words(f.end_reason, f.end_status)) +
        "\n";
    // The refused load comes after the standard lines so that it stands out at the end; only the
    // added parts follow it.
    out += store_module_line(f) + network_line(f.network) + applications_line(f) + screen_line(f) +
           refused_load_line(f);
    for (const SummaryPart &part : f.parts) {
        out += "  " + part.line + "\n";
    }
    return out;
}

// The ordered JSON type keeps fields in the order they are assigned, so moving a block here
// changes the output's layout.
std::string summary_json(const RunFacts &f, const char *event_name) {
    using Json = nlohmann::ordered_json;
    Json out;
    // Has to come before all other assignments to make "event" the first field.
    if (event_name != nullptr) {
        out["event"] = event_name;
    }
    out["elapsed_ms"] = f.elapsed_ms;
    // The key is present either way: null when no end reason was recorded, otherwise an object
    // with reason and status.
    out["end"] = f.end_reason.empty() ? Json(nullptr)
                                      : Json{{"reason", f.end_reason}, {"status", f.end_status}};
    // Stays null unless the host refused a load. Unlike the text's closing line, it is filled even
    // when a later load succeeded.
    Json refusal = nullptr;
    if (f.last_refusal) {
        refusal = {{"path", f.last_refusal->path},
                   {"result", f.last_refusal->result},
                   {"reason", f.last_refusal->reason}};
    }
    out["store_module"] = {
        {"loads", f.modules_loaded},        {"load_paths", f.load_paths},
        {"loads_refused", f.loads_refused}, {"load_error", refusal},
        {"starts", f.modules_started},      {"missing_entries", f.missing_entries},
        {"left_behind", f.left_behind},     {"exits_overdue", f.exits_overdue},
        {"ops_missing", f.ops_missing}};
    const net::TcpCounters &n = f.network;
    out["network"] = {{"connects", n.connects},
                      {"requests", n.requests},
                      {"bytes_received", n.bytes_received},
                      {"bytes_sent", n.bytes_sent},
                      {"connects_refused", n.refused},
                      {"names_not_resolved", n.not_resolved},
                      {"connects_failed_otherwise", n.failed_otherwise}};
    out["applications"] = {{"started", f.apps_started}, {"failed", f.app_start_failures}};
    out["screen"] = {{"frames", f.frames},
                     {"dir", f.screens_dir ? Json(f.screens_dir->string()) : Json(nullptr)},
                     {"last_texts", f.last_texts}};
    for (const SummaryPart &part : f.parts) {
        Json fields = Json::object();
        add_fields(fields, part.fields);
        // The event's name becomes the key, so a part named like a standard section, "screen" say,
        // would replace that section, and of two parts with one name the later wins.
        out[part.fields.name()] = std::move(fields);
    }
    // An indent of -1 keeps everything on one line. The replace handler puts U+FFFD for invalid
    // UTF-8, where the default would throw and lose the whole summary over one bad byte in a path
    // or text.
    return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace host
