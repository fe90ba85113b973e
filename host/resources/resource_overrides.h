// The --res folder: a file there named like a resource replaces the built-in one. A file of
// that name which cannot be used is an error, never a quiet fall back to the built-in.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace host::res {

// The largest resource file taken from the folder.
inline constexpr size_t kMaxResourceSize = 16 * 1024 * 1024;

// The bytes of the file in folder that replaces resource name; nullopt when the folder has
// no such file, or, with *error set, when it has one that cannot be used (not a regular
// file, larger than kMaxResourceSize, unreadable).
std::optional<std::string> read_override(const std::filesystem::path &folder, std::string_view name,
                                         std::string *error);

// Whether every file in folder that replaces a built-in resource can be used; false with
// one line in *error about the first that cannot.
bool check_overrides(const std::filesystem::path &folder, std::string *error);

} // namespace host::res
