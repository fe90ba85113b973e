#include "log/trace.h"

#include "log/trace_json.h"

namespace host {

void Trace::emit(const TraceEvent &event) {
    // Without a trace file the text is not made: it costs more than most events' own work (a
    // download's every read and timer is an event).
    if (sink_.wanted()) {
        // Built as an ordered object: tick, event, then the fields as given.
        nlohmann::ordered_json line;
        line["tick"] = tick_ ? tick_() : 0;
        line["event"] = event.name();
        add_fields(line, event);
        sink_.write(line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
    }
    if (observer_) {
        observer_(event);
    }
}

void Trace::emit_json_text(std::string_view text) {
    // Only a trace file takes a module's own report: without one it is not even parsed.
    if (!sink_.wanted()) {
        return;
    }
    auto object = nlohmann::ordered_json::parse(text, nullptr, false);
    if (!object.is_object() || !object.contains("event") || !object["event"].is_string()) {
        emit(TraceEvent("module_trace").add("text", text));
        return;
    }
    nlohmann::ordered_json line;
    line["tick"] = tick_ ? tick_() : 0;
    for (auto &[key, value] : object.items()) {
        if (key != "tick") {
            line[key] = std::move(value);
        }
    }
    sink_.write(line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

} // namespace host
