// The host's trace: one JSON object a line for each host event, with the tick count.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace host {

class Trace {
  public:
    Trace() = default;
    Trace(const Trace &) = delete;
    Trace &operator=(const Trace &) = delete;
    ~Trace();

    // Writes to a file (created anew); false with *error when it cannot be opened.
    bool open_file(const std::string &path, std::string *error);
    // Keeps every event in memory as well (tests read events()).
    void keep_in_memory() { keep_ = true; }
    void set_tick_source(std::function<uint32_t()> tick) { tick_ = std::move(tick); }

    // Records event, adding "tick"; the object must carry an "event" name.
    void emit(nlohmann::json event);
    const std::vector<nlohmann::json> &events() const { return events_; }
    void flush();

  private:
    FILE *file_ = nullptr;
    bool keep_ = false;
    std::function<uint32_t()> tick_;
    std::vector<nlohmann::json> events_;
};

} // namespace host
