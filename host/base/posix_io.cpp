/*
 * Wraps POSIX descriptor calls so that callers get whole transfers, files opened without waiting,
 * and short reasons for a refusal. open_output_file and read_small_file both open through
 * open_without_blocking, then ask fstat what was really opened before they touch its content.
 * UniqueFd closes the descriptor on every early return. errno carries the cause between these
 * steps, so it has to be read or saved before another call can change it.
 */
#include "base/posix_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host {

void UniqueFd::reset(int fd) {
    if (fd_ >= 0) {
        // close may set errno. open_without_blocking relies on this saving: when clear_nonblocking
        // fails, its errno must outlive the reset.
        int saved = errno;
        ::close(fd_);
        errno = saved;
    }
    fd_ = fd;
}

// pread leaves the file position alone. If 10 bytes are wanted and 6 come, the next round asks for
// 4 at offset + 6. A false result may leave data partly filled; a length of 0 gives true without a
// read.
bool read_at(int fd, uint64_t offset, void *data, size_t length) {
    auto *out = static_cast<uint8_t *>(data);
    while (length > 0) {
        ssize_t n = ::pread(fd, out, length, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        out += n;
        offset += static_cast<uint64_t>(n);
        length -= static_cast<size_t>(n);
    }
    return true;
}

bool write_all(int fd, const void *data, size_t length) {
    const auto *in = static_cast<const uint8_t *>(data);
    while (length > 0) {
        ssize_t n = ::write(fd, in, length);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A write that takes nothing ends the loop, which would otherwise spin. Bytes written
        // before a failure stay in the file.
        if (n <= 0) {
            return false;
        }
        in += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

bool clear_nonblocking(int fd) {
    // The present flags are read first so that others, such as O_APPEND, are kept when the new set
    // is written.
    int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

UniqueFd open_without_blocking(int dirfd, const char *path, int flags, mode_t mode) {
    // O_NOCTTY keeps a terminal at path from becoming the controlling one, and O_CLOEXEC keeps the
    // descriptor from passing to an executed program.
    UniqueFd fd(::openat(dirfd, path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode));
    if (fd.valid() && !clear_nonblocking(fd.get())) {
        fd.reset();
    }
    return fd;
}

std::string file_kind(mode_t mode) {
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "a device";
    }
    if (S_ISDIR(mode)) {
        return "a folder";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    if (S_ISLNK(mode)) {
        return "a symbolic link";
    }
    return "not a regular file";
}

UniqueFd open_output_file(const std::string &path, std::string *why) {
    // Not truncated at the open: only once it is known to be a regular file.
    UniqueFd fd = open_without_blocking(AT_FDCWD, path.c_str(), O_WRONLY | O_CREAT, 0644);
    struct stat info {};
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0) {
        // A FIFO without a reader, a folder: they do not open for writing, and are said as
        // what they are.
        int error = errno;
        struct stat there {};
        bool special = ::stat(path.c_str(), &there) == 0 && !S_ISREG(there.st_mode);
        *why = special ? file_kind(there.st_mode) + ", not a regular file" : std::strerror(error);
        return {};
    }
    if (!S_ISREG(info.st_mode)) {
        *why = file_kind(info.st_mode) + ", not a regular file";
        return {};
    }
    // The check on the open descriptor came first, so what is emptied is the very file that was
    // checked, even if path now names another.
    if (::ftruncate(fd.get(), 0) != 0) {
        *why = std::strerror(errno);
        return {};
    }
    return fd;
}

std::optional<std::string> read_small_file(const std::string &path, size_t limit, bool pipes_too,
                                           std::string *why) {
    UniqueFd fd = open_without_blocking(AT_FDCWD, path.c_str(), O_RDONLY);
    struct stat info {};
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0) {
        *why = std::strerror(errno);
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode) && !(pipes_too && S_ISFIFO(info.st_mode))) {
        *why = S_ISDIR(info.st_mode) ? "a folder, not a file" : "not a regular file";
        return std::nullopt;
    }
    const std::string too_large = "larger than " + std::to_string(limit) + " bytes";
    // Refuses a large regular file before reading any of it. The size of a pipe says nothing about
    // what it will deliver, so the loop below counts the bytes as well.
    if (S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) > limit) {
        *why = too_large;
        return std::nullopt;
    }
    std::string content;
    char chunk[16 * 1024];
    for (;;) {
        ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            *why = std::strerror(errno);
            return std::nullopt;
        }
        if (n == 0) {
            return content;
        }
        // With a limit of 100 and 90 bytes held, 10 more are accepted and 11 are refused.
        if (content.size() + static_cast<size_t>(n) > limit) {
            *why = too_large; // it grew, or a pipe said more
            return std::nullopt;
        }
        content.append(chunk, static_cast<size_t>(n));
    }
}

} // namespace host
