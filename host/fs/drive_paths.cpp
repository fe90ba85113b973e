/*
 * Turns a drive path into a host folder plus a list of checked names, by text alone and without
 * touching the disk. The UCS-2 overload converts to UTF-8 and hands over to the narrow one, which
 * takes the folder from the drive letter and then splits the rest at backslashes. One bad name
 * refuses the whole path, so a DrivePath made here holds only plain names.
 */
#include "fs/drive_paths.h"

#include <cctype>

#include "base/ucs2_text.h"
#include "device/profile.h"

namespace host::fs {

std::optional<std::filesystem::path> drive_folder(const Profile &profile, char letter) {
    // toupper is undefined for negative values, and a plain char may be signed, hence the cast.
    switch (std::toupper(static_cast<unsigned char>(letter))) {
    case 'C':
        if (!profile.drive_c.empty()) {
            return std::filesystem::path(profile.drive_c);
        }
        break;
    case 'E':
        if (!profile.drive_e.empty() && profile.card_present) {
            return std::filesystem::path(profile.drive_e);
        }
        break;
    default:
        break;
    }
    return std::nullopt;
}

namespace {

bool acceptable_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") {
        return false;
    }
    for (char c : name) {
        // Unsigned, so that UTF-8 bytes from 0x80 up pass: as a signed char 0xC3 would be -61 and
        // count as a control character.
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || c == '/' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' ||
            c == '>' || c == '|') {
            return false;
        }
    }
    return true;
}

} // namespace

std::string DrivePath::relative() const {
    if (names.empty()) {
        return ".";
    }
    std::string joined;
    for (const std::string &name : names) {
        joined += (joined.empty() ? "" : "/") + name;
    }
    return joined;
}

std::filesystem::path DrivePath::host_path() const {
    std::filesystem::path path = folder;
    for (const std::string &name : names) {
        // A name with a leading '/' would replace the path instead of extending it;
        // acceptable_name refuses '/'.
        path /= name;
    }
    return path;
}

std::optional<DrivePath> map_path(const Profile &profile, std::string_view path) {
    if (path.size() < 3 || path.size() > kMaxDrivePathLength || path[1] != ':' || path[2] != '\\') {
        return std::nullopt;
    }
    auto folder = drive_folder(profile, path[0]);
    if (!folder) {
        return std::nullopt;
    }
    DrivePath result{*folder, {}};
    std::string_view rest = path.substr(3);
    if (!rest.empty() && rest.back() == '\\') {
        rest.remove_suffix(1); // "E:\mre\" names the folder itself
    }
    // "E:\mre\vesksm.vsm" enters with "mre\vesksm.vsm" and yields "mre", then "vesksm.vsm", where
    // no backslash is left and rest becomes empty.
    while (!rest.empty()) {
        size_t slash = rest.find('\\');
        std::string_view name = rest.substr(0, slash);
        if (!acceptable_name(name)) {
            return std::nullopt;
        }
        result.names.emplace_back(name);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (slash != std::string_view::npos && rest.empty()) {
            return std::nullopt; // "a\\" inside: an empty name
        }
    }
    return result;
}

std::optional<DrivePath> map_path(const Profile &profile, const vm_wchar *path) {
    auto text = ucs2_to_utf8(path, kMaxDrivePathLength);
    if (!text) {
        return std::nullopt;
    }
    return map_path(profile, std::string_view(*text));
}

std::string shown_path(const vm_wchar *path) {
    return ucs2_to_utf8(path, kMaxDrivePathLength).value_or("?");
}

} // namespace host::fs
