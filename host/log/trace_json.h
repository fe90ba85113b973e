// A trace event's fields as a JSON object, in their order: the trace's lines and the run's
// summary are written from the same events.
#pragma once

#include <nlohmann/json.hpp>

#include "log/trace_event.h"

namespace host {

// Sets event's fields in object, in their order.
inline void add_fields(nlohmann::ordered_json &object, const TraceEvent &event) {
    for (const auto &[key, value] : event.fields()) {
        object[key] = std::visit([](const auto &v) { return nlohmann::ordered_json(v); }, value);
    }
}

} // namespace host
