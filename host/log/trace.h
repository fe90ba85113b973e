// The host's trace: one JSON object a line for each host event, with the tick count.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "log/line_sink.h"
#include "log/trace_event.h"

namespace host {

class Trace {
  public:
    // Writes to a file (created anew); false with *error when it cannot be opened.
    bool open_file(const std::string &path, std::string *error) {
        return sink_.open_file(path, "trace", error);
    }
    // Keeps every line in memory as well (tests read lines()).
    void keep_in_memory() { sink_.keep_in_memory(); }
    void set_tick_source(std::function<uint32_t()> tick) { tick_ = std::move(tick); }
    // Something that sees every event emit() records, as it is recorded (the run summary).
    void set_observer(std::function<void(const TraceEvent &)> observer) {
        observer_ = std::move(observer);
    }

    // Whether emitted events are written anywhere. Events that only the trace wants (not the
    // observer) need not be built when it is false: a download makes one for every read.
    bool recording() const { return sink_.wanted(); }

    // Records event as {"tick": T, "event": NAME, fields...}.
    void emit(const TraceEvent &event);
    // Records a JSON object text that names its "event" (a store module's own report); any
    // "tick" in it is replaced by the host's. Other texts are recorded as a "module_trace".
    void emit_json_text(std::string_view text);

    // The JSON lines written so far, each with its line feed (when kept in memory).
    const std::vector<std::string> &lines() const { return sink_.lines(); }
    void flush() { sink_.flush(); }

  private:
    LineSink sink_{nullptr};
    std::function<uint32_t()> tick_;
    std::function<void(const TraceEvent &)> observer_;
};

} // namespace host
