// A file as the launcher reads it. At the first read through a handle the host copies the
// bytes of the file a load can take (a module file's header and payload) into a sealed
// memory file and serves that handle's reads of them from the copy, so a check sees one
// state of them however the file is changed meanwhile. The copy, the file's own descriptor
// and the file's identity at the copy are kept by path (the last read wins): vm_sm_load loads
// the bytes the launcher's check read, from the file it read, and refuses when the path has
// come to name another file or the file has changed since.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/posix_io.h"

namespace host::fs {

// What tells one state of a file from another: the file itself and its size and times.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    bool same_file(const FileIdentity &other) const {
        return device == other.device && inode == other.inode;
    }
    bool operator==(const FileIdentity &other) const;
};

FileIdentity identity_of(const struct stat &info);

// How many of its first bytes the copy of a file of size bytes open at fd holds.
using CopyLength = uint64_t (*)(int fd, uint64_t size);

struct ReadCopy {
    UniqueFd file;         // the file that was read (its own descriptor)
    FileIdentity identity; // the file when it was copied
    UniqueFd copy;         // sealed memory file: the file's first `copied` bytes
    uint64_t copied = 0;   // the bytes a load can take, as copy_length said
    bool on_card = false;  // on drive E: gone with the card
};

// Copies the first copy_length(fd, size) bytes (at most all) of the file open at fd. Null with
// *why when it cannot, and when the file changed while it was copied (its identity before
// and after differ).
std::shared_ptr<ReadCopy> copy_for_reading(int fd, bool on_card, CopyLength copy_length,
                                           std::string *why);

// Up to length bytes at offset as the handle sees the file: the copy's bytes, then the file's
// own past them. -1 on failure.
ssize_t read_as_copied(const ReadCopy &read, uint64_t offset, void *data, size_t length);

// Whether the file is still as it was copied: the same identity now, and its first length
// bytes (at most the copied ones) equal to the copy's. *why when not.
bool still_as_copied(const ReadCopy &read, uint64_t length, std::string *why);

// Whether the file has the identity it had when it was copied: nothing has changed it since,
// its bytes past the copy included (which a check reads from the file itself).
bool unchanged_since_copied(const ReadCopy &read);

// After a rename the host itself made, which moves the change time: the identity of the bytes
// that were checked goes with them. The new change time is taken only when the file was
// unchanged since it was copied right up to the rename (unchanged_since_copied, asked before
// it) and nothing but the change time moved in it, so a change made between the check and the
// rename (a rewrite with its modification time put back) still refuses the load.
void note_own_rename(ReadCopy &read, bool unchanged_before);

} // namespace host::fs
