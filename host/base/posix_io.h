// Small POSIX file helpers the host's services share: an owned descriptor, whole reads and
// writes that ride out EINTR and short transfers, and opening a file without ever blocking.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace host {

// An open file descriptor, closed by its destructor.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd &&other) noexcept : fd_(other.release()) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    // Closes the descriptor held (keeping errno as it was) and holds fd instead.
    void reset(int fd = -1);

  private:
    int fd_ = -1;
};

// Reads exactly length bytes at offset; false on a short or failed read.
bool read_at(int fd, uint64_t offset, void *data, size_t length);

// Writes all length bytes; false when the file takes no more or a write fails.
bool write_all(int fd, const void *data, size_t length);

// Opens path with flags plus O_NONBLOCK, so that a FIFO or a device cannot hold the caller,
// then clears O_NONBLOCK again. Invalid with errno set when it cannot be opened.
UniqueFd open_without_blocking(int dirfd, const char *path, int flags, mode_t mode = 0);

// Clears O_NONBLOCK on fd after an open that had it; false with errno set on failure.
bool clear_nonblocking(int fd);

// What a file that is not a regular one is, for an error line: "a FIFO", "a device", "a
// folder", "a socket", "a symbolic link" (else "not a regular file").
std::string file_kind(mode_t mode);

// Opens a file to write lines into: a regular file, emptied, or a new one (mode 0644 less the
// umask). Anything else is refused untouched and without blocking (a FIFO would hold the
// caller until a reader came, a device is no place for them): invalid, with a short reason
// in *why ("a FIFO, not a regular file").
UniqueFd open_output_file(const std::string &path, std::string *why);

// Reads a whole file of at most limit bytes without blocking on the open. A regular file
// always; a pipe only with pipes_too (a profile given as `<(...)`); anything else, such as
// a folder or a device, is refused. nullopt with a short reason in *why.
std::optional<std::string> read_small_file(const std::string &path, size_t limit, bool pipes_too,
                                           std::string *why);

} // namespace host
