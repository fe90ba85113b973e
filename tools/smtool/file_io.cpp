/*
 * Gives smtool its file access, with failures thrown as ToolError instead of returned. Reads take
 * an explicit offset and leave the descriptor's position alone, so one open Fd can be sized,
 * probed at its end and then read from the start. AtomicFile passes each step on to
 * tools::OutputFile and turns its error text into an exception.
 */
#include "file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tool_error.h"

namespace smtool {

// Reads errno, so call it right after the failed call, before anything else can change it.
std::string system_error_text(const std::string &what) {
    return what + ": " + std::strerror(errno);
}

Fd open_for_reading(const std::string &path) {
    Fd fd = host::open_without_blocking(AT_FDCWD, path.c_str(), O_RDONLY);
    if (!fd.valid()) {
        throw ToolError(system_error_text("cannot open " + path));
    }
    struct stat st;
    // Checks the open descriptor, not the path, so the file judged is the one that will be read
    // even if the path is replaced meanwhile.
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        throw ToolError(path + " is not a regular file");
    }
    return fd;
}

uint64_t file_size(const Fd &fd, const std::string &path) {
    struct stat st;
    if (fstat(fd.get(), &st) != 0) {
        throw ToolError(system_error_text("cannot read " + path));
    }
    return static_cast<uint64_t>(st.st_size);
}

size_t read_at(const Fd &fd, const std::string &path, uint64_t offset, void *buf, size_t len) {
    for (;;) {
        ssize_t n = pread(fd.get(), buf, len, static_cast<off_t>(offset));
        // May be fewer bytes than asked for, and 0 means end of file; callers must handle both.
        if (n >= 0) {
            return static_cast<size_t>(n);
        }
        if (errno != EINTR) {
            throw ToolError(system_error_text("cannot read " + path));
        }
    }
}

std::string read_small_file(const std::string &path, size_t limit) {
    return read_small_file(open_for_reading(path), path, limit);
}

std::string read_small_file(const Fd &fd, const std::string &path, size_t limit) {
    std::string content;
    // One byte past the limit is enough to prove a file too large: a limit of 4096 gives a
    // 4097-byte chunk.
    std::string chunk(std::min(limit + 1, READ_CHUNK), '\0');
    for (;;) {
        // The bytes gathered so far are the next offset, so a short read simply continues where it
        // stopped.
        size_t n = read_at(fd, path, content.size(), chunk.data(), chunk.size());
        if (n == 0) {
            break;
        }
        content.append(chunk.data(), n);
        if (content.size() > limit) {
            throw ToolError(path + " is larger than " + std::to_string(limit) + " bytes");
        }
    }
    return content;
}

void refuse_existing(const std::string &path, bool replace) {
    std::string refusal = tools::output_refusal(path, replace);
    if (!refusal.empty()) {
        throw ToolError(refusal);
    }
}

std::string base_name(const std::string &path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

AtomicFile::AtomicFile(const std::string &target, mode_t mode, bool replace) {
    std::string error;
    if (!file_.open(target, mode, replace, error)) {
        throw ToolError(error);
    }
}

void AtomicFile::write(const void *data, size_t len) {
    std::string error;
    if (!file_.write(data, len, error)) {
        throw ToolError(error);
    }
}

void AtomicFile::commit() {
    std::string error;
    if (!file_.commit(error)) {
        throw ToolError(error);
    }
}

} // namespace smtool
