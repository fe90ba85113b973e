/*
 * Keeps running totals from trace events and turns them into the closing report. observe() chooses
 * by the event's name, reads fields through lookups that tolerate a missing or differently typed
 * one, and updates the counters, path lists and last frame's texts; events with other names change
 * nothing. text() only reads that state, so it can be called at any point: before an "exit" event
 * it says the run stopped, with no reason or status.
 */
#include "log/run_summary.h"

#include <algorithm>
#include <cstdio>

namespace host {

namespace {

// The pointer leads into the event itself, so it must not outlive it. If a key was added twice,
// the first value wins.
const TraceEvent::Value *field(const TraceEvent &event, std::string_view key) {
    for (const auto &[name, value] : event.fields()) {
        if (name == key) {
            return &value;
        }
    }
    return nullptr;
}

std::optional<int64_t> int_field(const TraceEvent &event, std::string_view key) {
    const TraceEvent::Value *value = field(event, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (const int64_t *number = std::get_if<int64_t>(value)) {
        return *number;
    }
    // TraceEvent keeps signed and unsigned integers as different alternatives, so both are tried;
    // a bool, a double or a text counts as no number.
    if (const uint64_t *number = std::get_if<uint64_t>(value)) {
        return static_cast<int64_t>(*number);
    }
    return std::nullopt;
}

std::string text_field(const TraceEvent &event, std::string_view key) {
    const TraceEvent::Value *value = field(event, key);
    const std::string *text = value != nullptr ? std::get_if<std::string>(value) : nullptr;
    return text != nullptr ? *text : "";
}

std::string end_words(const std::string &reason, int64_t status) {
    std::string words;
    if (reason == "exit_app") {
        words = "the launcher ended itself (vm_exit_app)";
    } else if (reason == "quit") {
        words = "the phone closed the launcher";
    } else if (reason == "timeout") {
        // The reason is matched by its start, so "SIGINT" and "SIGTERM" both land here and keep
        // their name in the sentence.
        words = "--timeout passed first";
    } else if (reason.rfind("SIG", 0) == 0) {
        words = "stopped by " + reason + ", the way the phone closes an application";
    } else if (reason == "idle") {
        words = "nothing was left to happen";
    } else {
        words = reason.empty() ? "it stopped" : reason;
    }
    return words + ", exit status " + std::to_string(status);
}

std::string times(uint64_t count) {
    return count == 1 ? "once" : std::to_string(count) + " times";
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

} // namespace

void RunSummary::observe(const TraceEvent &event) {
    const std::string &name = event.name();
    if (name == "sm_load") {
        // A load without a numeric result becomes -1 and so counts as refused, while 0 counts as
        // loaded.
        if (int_field(event, "result").value_or(-1) >= 0) {
            ++modules_loaded_;
            std::string path = text_field(event, "path");
            // Each path is kept once though each load is counted: loads from a, b and a give
            // "loaded 3 times (from a, b)".
            if (std::find(load_paths_.begin(), load_paths_.end(), path) == load_paths_.end()) {
                load_paths_.push_back(path);
            }
        } else {
            ++load_failures_;
        }
    } else if (name == "sm_call" && int_field(event, "index") == 1) {
        ++modules_started_;
    } else if (name == "app_start") {
        if (int_field(event, "result") == 0) {
            apps_started_.push_back(text_field(event, "path"));
        } else {
            ++app_start_failures_;
        }
    } else if (name == "frame") {
        ++frames_;
        const TraceEvent::Value *texts = field(event, "texts");
        const auto *list =
            texts != nullptr ? std::get_if<std::vector<std::string>>(texts) : nullptr;
        // Each frame replaces the texts, so one without a list clears them instead of leaving an
        // older frame's.
        last_texts_ = list != nullptr ? *list : std::vector<std::string>{};
    } else if (name == "tcp_connect") {
        ++requests_;
    } else if (name == "tcp_read") {
        // Clamped before the cast to unsigned: a "got" of -1 would otherwise add nearly 2^64 to
        // the total. A missing one adds 0.
        received_bytes_ +=
            static_cast<uint64_t>(std::max<int64_t>(0, int_field(event, "got").value_or(0)));
    } else if (name == "exit") {
        ended_ = true;
        end_reason_ = text_field(event, "reason");
        end_status_ = int_field(event, "status").value_or(0);
    }
}

std::string RunSummary::text(const std::optional<std::filesystem::path> &screens_dir,
                             uint64_t elapsed_ms) const {
    char seconds[32];
    // One decimal is kept: 12345 ms reads "12.3 s".
    std::snprintf(seconds, sizeof seconds, "%.1f", static_cast<double>(elapsed_ms) / 1000.0);
    std::string out = "launcher-sim: the run ended after " + std::string(seconds) +
                      " s: " + (ended_ ? end_words(end_reason_, end_status_) : "it stopped") + "\n";

    out += "  store module: ";
    if (modules_loaded_ == 0) {
        out += "never loaded";
    } else {
        out += "loaded " + times(modules_loaded_) + " (from " + joined(load_paths_) +
               "), started " + (modules_started_ == 0 ? "never" : times(modules_started_));
    }
    if (load_failures_ > 0) {
        out += "; " + std::to_string(load_failures_) + " load(s) refused";
    }
    out += "\n  download: " + std::to_string(received_bytes_) + " bytes received in " +
           std::to_string(requests_) + (requests_ == 1 ? " request" : " requests") + "\n";

    out += "  applications started: " + std::to_string(apps_started_.size());
    if (!apps_started_.empty()) {
        out += " (" + joined(apps_started_) + ")";
    }
    if (app_start_failures_ > 0) {
        out += "; " + std::to_string(app_start_failures_) + " could not be started";
    }
    out += "\n  screen: " + std::to_string(frames_) + (frames_ == 1 ? " frame" : " frames");
    out +=
        screens_dir ? " written to " + screens_dir->string() + "/" : " (not written: no --screens)";
    if (frames_ > 0) {
        // No texts, or a single empty one, both mean there is nothing to quote; two empty texts
        // would still be quoted.
        out += last_texts_.empty() || (last_texts_.size() == 1 && last_texts_[0].empty())
                   ? "; the last shows the logo alone"
                   : "; the last shows " + quoted(last_texts_);
    }
    return out + "\n";
}

} // namespace host
