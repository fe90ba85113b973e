// Phone drive paths ("E:\mre\vesksm.vsm") mapped onto the folders that stand for the drives.
// A path whose text could reach outside a drive's folder is refused here; fs/drive_access.h
// then resolves the names beneath the folder so that no symlink can lead out either.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/vm_types.h"

namespace host {

struct Profile;

namespace fs {

// The longest drive path accepted, in characters.
constexpr size_t kMaxDrivePathLength = 512;

// The folder of a drive letter (either case), or nullopt when the drive is not there: C needs a
// folder, E a folder and an inserted card.
std::optional<std::filesystem::path> drive_folder(const Profile &profile, char letter);

// A drive path taken apart: the drive's folder and the plain names beneath it.
struct DrivePath {
    std::filesystem::path folder;
    std::vector<std::string> names; // outermost first; empty for the drive itself
    // The names joined with '/', relative to the folder ("." for the drive itself).
    std::string relative() const;
    // folder/relative, for messages and tests; never opened as it is.
    std::filesystem::path host_path() const;
    // The same as a text: the key of the host's tables by file (either case of the drive
    // letter gives the same).
    std::string key() const { return host_path().string(); }
};

// A narrow drive path taken apart; nullopt for an unmapped drive, a relative path, "." or
// ".." components, empty components, "/" or control characters inside a name.
std::optional<DrivePath> map_path(const Profile &profile, std::string_view path);

// The same for a zero-terminated UCS-2 path (characters above 0x7F become UTF-8).
std::optional<DrivePath> map_path(const Profile &profile, const vm_wchar *path);

// The drive path as UTF-8 for traces; "?" when it is not a text of at most
// kMaxDrivePathLength characters.
std::string shown_path(const vm_wchar *path);

} // namespace fs
} // namespace host
