/*
 * Reads replacement resource files from a folder and can check them all ahead of use. A null
 * result has two meanings, told apart by *error: empty for no such file, set for one that cannot
 * be used.
 */
#include "resources/resource_overrides.h"

#include "base/posix_io.h"
#include "resources/embedded_resources.h"

namespace host::res {

std::optional<std::string> read_override(const std::filesystem::path &folder, std::string_view name,
                                         std::string *error) {
    error->clear();
    std::filesystem::path path = folder / std::string(name);
    std::error_code ec;
    // The link itself is looked at, not its target, so a dangling link does not pass for an absent
    // file.
    if (std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::not_found) {
        return std::nullopt;
    }
    std::string why;
    auto bytes = read_small_file(path.string(), kMaxResourceSize, false, &why);
    if (!bytes) {
        *error = path.string() + ": " + why;
    }
    return bytes;
}

bool check_overrides(const std::filesystem::path &folder, std::string *error) {
    for (const EmbeddedResource *r = kEmbeddedResources; r->name != nullptr; ++r) {
        read_override(folder, r->name, error);
        // The result alone cannot decide this, since a missing file is fine here; read_override
        // clears *error on each call.
        if (!error->empty()) {
            return false;
        }
    }
    return true;
}

} // namespace host::res
