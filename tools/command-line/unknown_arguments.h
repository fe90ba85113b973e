// What smtool, hsmpack and launcher-sim say about a command line they cannot take: the
// argument that no subcommand or option knows, named, with the nearest known name ("unknown
// subcommand verfy; did you mean verify?"), and the tool's version for --version.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

namespace tools {

// The known name closest to word when it is close enough to be a likely typo or a
// shortening; empty when none is.
std::string nearest_name(const std::string &word, const std::vector<std::string> &names);

// After a parse of argv by app (finished or stopped by an error): one line about the first
// argument, in argv's order, that neither app nor its chosen subcommand took; nullopt when
// every argument was taken.
std::optional<std::string> unknown_argument(const CLI::App &app, int argc, char **argv);

// " (see TOOL SUBCOMMAND --help)" for the subcommand app chose, or the tool's own help.
std::string help_hint(const CLI::App &app);

// --version: "TOOL VERSION (COMMIT)", printed on standard output.
void add_version_flag(CLI::App &app);

} // namespace tools
