/*
 * Takes a snapshot of a file's first bytes together with its identity, serves reads from it, and
 * later tells whether the file still matches. copy_for_reading builds the ReadCopy; the other
 * functions work on its two descriptors, the sealed copy and the file itself. Checks use fstat on
 * the kept descriptor, so they speak of the file that was read, whatever its path names by now.
 */
#include "fs/read_copy.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace host::fs {

namespace {

bool same_time(const timespec &a, const timespec &b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool identity_now(int fd, FileIdentity &identity) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return false;
    }
    identity = identity_of(info);
    return true;
}

// Copies length bytes of in from offset 0 into out; false on a failure or a short file.
bool copy_bytes(int in, int out, uint64_t length) {
    // With an explicit offset sendfile leaves the descriptor's own position alone, and it may copy
    // less than asked, hence the loop.
    off_t offset = 0;
    while (static_cast<uint64_t>(offset) < length) {
        ssize_t n = ::sendfile(out, in, &offset, length - static_cast<uint64_t>(offset));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false; // 0: the file ended early, cut while it was copied
        }
    }
    return true;
}

} // namespace

// The change time counts too: a program can set the modification time back, but doing so moves the
// change time.
bool FileIdentity::operator==(const FileIdentity &other) const {
    return same_file(other) && size == other.size && same_time(modified, other.modified) &&
           same_time(changed, other.changed);
}

FileIdentity identity_of(const struct stat &info) {
    return {info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
}

std::shared_ptr<ReadCopy> copy_for_reading(int fd, bool on_card, CopyLength copy_length,
                                           std::string *why) {
    auto read = std::make_shared<ReadCopy>();
    read->on_card = on_card;
    // A duplicate of its own, so the file stays reachable for later checks after the caller closes
    // fd.
    read->file.reset(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!read->file.valid() || !identity_now(fd, read->identity)) {
        *why = std::string("cannot keep the file: ") + std::strerror(errno);
        return nullptr;
    }
    const uint64_t size = static_cast<uint64_t>(read->identity.size);
    // The copy is capped at the file's size: a copy_length of 5000 for a file of 1000 bytes copies
    // 1000.
    read->copied = std::min(size, copy_length(fd, size));
    // Sealing must be allowed at creation, and the seals come after the bytes, as a write seal
    // would refuse the copying. F_SEAL_SEAL then fixes the set of seals.
    read->copy.reset(::memfd_create("read-copy", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!read->copy.valid() || !copy_bytes(fd, read->copy.get(), read->copied) ||
        ::fcntl(read->copy.get(), F_ADD_SEALS,
                F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        *why = std::string("cannot copy the file: ") + std::strerror(errno);
        return nullptr;
    }
    // Comparing the identity from before the copy with one from after it catches a write in
    // between, which could leave old and new bytes mixed.
    FileIdentity after;
    if (!identity_now(fd, after) || !(after == read->identity)) {
        *why = "the file changed while it was read";
        return nullptr;
    }
    return read;
}

ssize_t read_as_copied(const ReadCopy &read, uint64_t offset, void *data, size_t length) {
    auto *out = static_cast<uint8_t *>(data);
    size_t done = 0;
    if (offset < read.copied) {
        size_t part = static_cast<size_t>(std::min<uint64_t>(length, read.copied - offset));
        if (!read_at(read.copy.get(), offset, out, part)) {
            return -1;
        }
        done = part;
    }
    // Past the copy the file's own bytes; a whole copy ends where the file did.
    bool whole = read.copied == static_cast<uint64_t>(read.identity.size);
    // With 300 of 1000 bytes copied, a read of 200 at offset 200 takes 100 from the copy and 100
    // from the file at 300; one at offset 400 comes from the file alone. When the copy is whole,
    // bytes appended to the file later stay unseen.
    if (done < length && !whole) {
        ssize_t n = ::pread(read.file.get(), out + done, length - done,
                            static_cast<off_t>(std::max(offset, read.copied)));
        if (n < 0) {
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

bool still_as_copied(const ReadCopy &read, uint64_t length, std::string *why) {
    FileIdentity now;
    if (!identity_now(read.file.get(), now) || !(now == read.identity)) {
        *why = "the file changed since the launcher read it";
        return false;
    }
    // The times alone may miss a rewrite within one tick of the file system's clock.
    length = std::min(length, read.copied);
    constexpr size_t kChunk = 64 * 1024;
    std::vector<uint8_t> mine(kChunk), theirs(kChunk);
    for (uint64_t offset = 0; offset < length; offset += kChunk) {
        size_t part = static_cast<size_t>(std::min<uint64_t>(kChunk, length - offset));
        if (!read_at(read.copy.get(), offset, mine.data(), part) ||
            !read_at(read.file.get(), offset, theirs.data(), part)) {
            *why = "the file cannot be read again";
            return false;
        }
        if (std::memcmp(mine.data(), theirs.data(), part) != 0) {
            *why = "the file changed since the launcher read it";
            return false;
        }
    }
    return true;
}

bool unchanged_since_copied(const ReadCopy &read) {
    FileIdentity now;
    return identity_now(read.file.get(), now) && now == read.identity;
}

void note_own_rename(ReadCopy &read, bool unchanged_before) {
    FileIdentity now;
    // If any condition fails, the old change time stays, and after a rename that moved it both
    // later checks report the file as changed.
    if (unchanged_before && identity_now(read.file.get(), now) && now.same_file(read.identity) &&
        now.size == read.identity.size && same_time(now.modified, read.identity.modified)) {
        read.identity.changed = now.changed;
    }
}

} // namespace host::fs
