// The one error type of smtool: its text is printed as one line after "smtool: ".
#pragma once

#include <stdexcept>
#include <string>

namespace smtool {

struct ToolError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// "what: the system's reason" for the errno of a failed call.
std::string system_error_text(const std::string &what);

} // namespace smtool
