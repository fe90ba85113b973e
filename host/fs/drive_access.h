// Files and folders beneath a drive's folder. Every name is resolved below the folder by the
// kernel (openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS from a handle on the folder) or,
// where the kernel lacks openat2, one folder at a time with O_NOFOLLOW from that handle. No
// symlink is followed, not even one that points back inside, so nothing outside the folder is
// ever read or written. Only regular files and folders are used: a FIFO, a device or a socket
// is refused, and opening one never blocks. A regular file with more than one link (a hard
// link, which may share its bytes with a file outside) is refused on open too: a phone's card
// has no links.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

#include "base/posix_io.h"
#include "fs/drive_paths.h"

namespace host::fs {

enum class Resolver {
    kernel, // openat2
    walk,   // openat, one name at a time
};

// The resolver in use: the kernel's where it has openat2, else the walk.
Resolver resolver();
// Tests run both: a forced resolver holds until it is forced back to nullopt.
void force_resolver(std::optional<Resolver> forced);

// Each operation fails with errno set. When it was refused rather than failed (a symlink on
// the way, something that is neither a regular file nor a folder), *refused says why, for the
// trace; a missing file or one that is there already leaves it empty.

// Opens the regular file at path with flags: O_RDONLY, or O_WRONLY with O_CREAT, O_TRUNC or
// O_APPEND (created with mode 0644 less the umask). The descriptor returned blocks as usual.
// A file with more than one link is refused, untouched (O_TRUNC comes after the checks).
UniqueFd open_file(const DrivePath &path, int flags, std::string *refused);

// A new folder at path (mode 0755 less the umask).
bool make_folder(const DrivePath &path, std::string *refused);

// Deletes the regular file at path.
bool remove_file(const DrivePath &path, std::string *refused);

// Renames the file or folder at from to to, never replacing anything at to.
bool rename_entry(const DrivePath &from, const DrivePath &to, std::string *refused);

// Whether path names a regular file, reached without a symlink.
bool is_regular_file(const DrivePath &path);

// The status of the regular file path names, reached without a symlink and without opening
// it for reading; nullopt when there is none (and *refused as above, also for a file with
// more than one link).
std::optional<struct stat> stat_file(const DrivePath &path, std::string *refused);

} // namespace host::fs
