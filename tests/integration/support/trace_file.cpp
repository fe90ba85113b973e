/*
 * Reads a trace whole, parses it line by line and keeps the events in file order; the first bad
 * line that is not excused throws.
 */
#include "support/trace_file.h"

#include <sstream>
#include <stdexcept>

#include "support/run_process.h"

namespace itest {

std::vector<nlohmann::json> read_trace(const std::string &path, bool last_may_be_cut) {
    std::vector<nlohmann::json> events;
    std::istringstream lines(read_file(path));
    for (std::string line; std::getline(lines, line);) {
        auto event = nlohmann::json::parse(line, nullptr, false);
        // peek() gives EOF after the last line, whether or not a newline ends it.
        if (event.is_discarded() && !(last_may_be_cut && lines.peek() == EOF)) {
            throw std::runtime_error(path + ": a trace line that is not JSON: " + line);
        }
        if (!event.is_discarded()) {
            events.push_back(std::move(event));
        }
    }
    return events;
}

} // namespace itest
