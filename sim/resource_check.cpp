/*
 * Checks the resources before a run. check_resources first validates a --res folder, if one is
 * given, and has tell_folder report which names it supplies and which of its entries match no
 * resource. It then fetches the key text through public_keys_text and parses it, with or without a
 * folder. The parsed keys are dropped: only the verdict counts here. Names are compared against
 * the embedded resource table, which is the one list of what can be replaced.
 */
#include "resource_check.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "exit_status.h"
#include "messages.h"
#include "module_check/module_signature.h"
#include "resources/embedded_resources.h"
#include "resources/resource_overrides.h"
#include "unknown_arguments.h"

namespace sim {

namespace {

const char PUBLIC_KEYS[] = "sm.pub";

// The table has no count: an entry with a null name ends it, here and in public_keys_text.
std::vector<std::string> resource_names() {
    std::vector<std::string> names;
    for (const host::res::EmbeddedResource *r = host::res::kEmbeddedResources; r->name != nullptr;
         ++r) {
        names.emplace_back(r->name);
    }
    return names;
}

std::string joined(const std::vector<std::string> &names) {
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        // The separator goes before each name but the first: three names give "a, b and c", two
        // give "a and b", and an empty list gives an empty text.
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    }
    return text;
}

// One line on what the folder gives, and a warning for each of its files the launcher never
// asks for (a key saved as dev.pub stands for nothing).
void tell_folder(const std::string &dir, bool quiet) {
    const std::vector<std::string> known = resource_names();
    std::vector<std::string> taken;
    std::vector<std::string> built_in;
    std::vector<std::string> unknown;
    for (const std::string &name : known) {
        std::error_code ec;
        // symlink_status does not follow links, so a dangling link under a resource's name counts
        // as taken from the folder, not as built in.
        bool there =
            std::filesystem::symlink_status(std::filesystem::path(dir) / name, ec).type() !=
            std::filesystem::file_type::not_found;
        (there ? taken : built_in).push_back(name);
    }
    std::error_code ec;
    // With ec given, a folder that cannot be opened yields an empty range instead of an exception,
    // so there is then nothing to warn about.
    for (const auto &entry : std::filesystem::directory_iterator(dir, ec)) {
        std::string name = entry.path().filename().string();
        if (std::find(known.begin(), known.end(), name) == known.end()) {
            unknown.push_back(name);
        }
    }
    // A directory is listed in no fixed order; sorting keeps the warnings in the same order from
    // run to run.
    std::sort(unknown.begin(), unknown.end());
    for (const std::string &name : unknown) {
        std::string nearest = tools::nearest_name(name, known);
        if (nearest.empty() && name.ends_with(".pub")) {
            nearest = PUBLIC_KEYS; // any key file: the launcher's keys are that one
        }
        warn("--res " + dir + ": " + name + " is none of the launcher's resources (" +
             joined(known) + ")" + (nearest.empty() ? "" : "; did you mean " + nearest + "?"));
    }
    // Quiet drops only the line on what was taken; the warnings above have already been printed.
    if (quiet) {
        return;
    }
    std::string line = "--res " + dir + ": ";
    line += taken.empty() ? "no resource from there, all built in"
                          : joined(taken) + " from there" +
                                (built_in.empty() ? "" : ", " + joined(built_in) + " built in");
    tell(line);
}

// The bytes of "sm.pub" as the launcher will load them, and where they come from.
std::string public_keys_text(const std::string &dir, std::string &from) {
    if (!dir.empty()) {
        std::string error;
        // When read_override gives nothing, the search falls through to the built-in copy, and
        // from says so.
        if (auto bytes = host::res::read_override(dir, PUBLIC_KEYS, &error)) {
            from = (std::filesystem::path(dir) / PUBLIC_KEYS).string();
            return *bytes;
        }
    }
    from = "built in";
    for (const host::res::EmbeddedResource *r = host::res::kEmbeddedResources; r->name != nullptr;
         ++r) {
        if (std::string(r->name) == PUBLIC_KEYS) {
            return std::string(reinterpret_cast<const char *>(r->data), r->size);
        }
    }
    return "";
}

} // namespace

std::optional<int> check_resources(const Options &options) {
    const std::string &dir = options.res_dir;
    std::string error;
    if (!dir.empty()) {
        std::error_code ec;
        if (!std::filesystem::is_directory(dir, ec)) {
            return fail(EXIT_USAGE, "--res: no such folder " + dir);
        }
        // This comes before tell_folder, so a folder with an unusable override ends the run
        // without a report on its other files.
        if (!host::res::check_overrides(dir, &error)) {
            return fail(EXIT_USAGE, "--res: " + error);
        }
        tell_folder(dir, options.quiet);
    }
    std::string from;
    const std::string text = public_keys_text(dir, from);
    ModuleTrustedKeys keys;
    ModuleSigResult result =
        module_sig_parse_public_keys(text.data(), static_cast<uint32_t>(text.size()), &keys);
    if (result != MODULE_SIG_OK) {
        return fail(EXIT_HOST_FAILURE,
                    std::string(PUBLIC_KEYS) + " (" + from + "): " + module_sig_reason(result) +
                        (result == MODULE_SIG_TOO_MANY_KEYS
                             ? " (" + std::to_string(MODULE_TRUST_KEYS_MAX) + " at most)"
                             : "") +
                        ", so every module would be refused; it holds minisign public keys, "
                        "one after another");
    }
    return std::nullopt;
}

} // namespace sim
