// One host event for the trace: its name and its fields in order. Services build events
// with this and never see how the trace writes them.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace host {

class TraceEvent {
  public:
    using Value = std::variant<int64_t, uint64_t, bool, double, std::string,
                               std::vector<std::string>, std::vector<int64_t>>;

    // Room for the fields of most events, so that adding them allocates once.
    explicit TraceEvent(std::string_view name) : name_(name) { fields_.reserve(kUsualFields); }

    template <std::integral Int>
    requires(!std::same_as<Int, bool>) TraceEvent &add(std::string_view key, Int value) {
        if constexpr (std::is_signed_v<Int>) {
            return put(key, static_cast<int64_t>(value));
        } else {
            return put(key, static_cast<uint64_t>(value));
        }
    }
    TraceEvent &add(std::string_view key, bool value) { return put(key, value); }
    TraceEvent &add(std::string_view key, double value) { return put(key, value); }
    TraceEvent &add(std::string_view key, std::string_view value) {
        return put(key, std::string(value));
    }
    TraceEvent &add(std::string_view key, const char *value) {
        return put(key, std::string(value != nullptr ? value : ""));
    }
    TraceEvent &add(std::string_view key, const std::string &value) { return put(key, value); }
    TraceEvent &add(std::string_view key, std::vector<std::string> values) {
        return put(key, std::move(values));
    }
    TraceEvent &add(std::string_view key, std::vector<int64_t> values) {
        return put(key, std::move(values));
    }

    const std::string &name() const { return name_; }
    const std::vector<std::pair<std::string, Value>> &fields() const { return fields_; }

  private:
    static constexpr size_t kUsualFields = 6;

    TraceEvent &put(std::string_view key, Value value) {
        fields_.emplace_back(std::string(key), std::move(value));
        return *this;
    }

    std::string name_;
    std::vector<std::pair<std::string, Value>> fields_;
};

} // namespace host
