#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace itest {

// The events of a launcher-sim trace, one JSON object a line. Every line must parse, except
// the last one of a run that was killed, when last_may_be_cut says so.
std::vector<nlohmann::json> read_trace(const std::string &path, bool last_may_be_cut = false);

} // namespace itest
