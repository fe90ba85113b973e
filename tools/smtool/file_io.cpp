/*
 * Opens, reads and writes files for the rest of smtool, turning failures into a ToolError that
 * names the path. Reading starts at open_for_reading, which vets the file once; sizes and contents
 * then come from that same descriptor, so a path renamed meanwhile changes nothing. Writing goes
 * through AtomicFile: the constructor creates a temporary file, write fills it, and commit syncs,
 * closes and renames it. The committed_ flag decides whether the destructor removes the temporary
 * file and whether undo_commit has anything to take back.
 */
#include "file_io.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tool_error.h"

namespace smtool {

// Reads errno, so it has to run before any other call that could change it.
std::string system_error_text(const std::string &what) {
    return what + ": " + std::strerror(errno);
}

Fd open_for_reading(const std::string &path) {
    Fd fd = host::open_without_blocking(AT_FDCWD, path.c_str(), O_RDONLY);
    if (!fd.valid()) {
        throw ToolError(system_error_text("cannot open " + path));
    }
    // The check is made on the descriptor, not the path, so the file checked is the file read. A
    // directory opens without error for reading and is turned away here.
    struct stat st;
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

// pread leaves the file position alone, so callers may read in any order. The count can be short,
// and 0 means the end of the file; a call interrupted by a signal is repeated.
size_t read_at(const Fd &fd, const std::string &path, uint64_t offset, void *buf, size_t len) {
    for (;;) {
        ssize_t n = pread(fd.get(), buf, len, static_cast<off_t>(offset));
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
    // The extra byte lets one read show that a file is too large: a limit of 4096 gives a chunk of
    // 4097. Larger limits are read in pieces of READ_CHUNK.
    std::string chunk(std::min(limit + 1, READ_CHUNK), '\0');
    for (;;) {
        // The length so far is the next offset, so short reads carry on where they stopped. The
        // limit is tested on bytes read, which also bounds a file that grows meanwhile.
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
    if (!replace && access(path.c_str(), F_OK) == 0) {
        throw ToolError(path + " exists already (use --force to replace it)");
    }
}

std::string base_name(const std::string &path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

namespace {

std::string directory_of(const std::string &path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    // "/store.key" needs its own case, because the text before its slash is empty.
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string random_suffix() {
    unsigned char bytes[6];
    randombytes_buf(bytes, sizeof bytes);
    char hex[2 * sizeof bytes + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    return hex;
}

// Renames without replacing an existing file, where the file system allows it.
int rename_no_replace(const char *from, const char *to) {
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) {
        return 0;
    }
    // These two errors mean the file system or the kernel lacks the flag. link also fails with
    // EEXIST on an existing target, so the fallback replaces nothing either.
    if (errno != EINVAL && errno != ENOSYS) {
        return -1;
    }
    if (link(from, to) != 0) {
        return -1;
    }
    unlink(from);
    return 0;
}

} // namespace

AtomicFile::AtomicFile(const std::string &target, mode_t mode) : target_(target) {
    if (target.empty() || target.back() == '/') {
        throw ToolError("'" + target + "' is not a file name");
    }
    // Beside the target, because rename cannot cross file systems.
    temp_path_ = target + ".tmp-" + random_suffix();
    // O_EXCL refuses a name that is already there, even a symbolic link.
    int fd = ::open(temp_path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        throw ToolError(system_error_text("cannot write " + target));
    }
    fd_ = Fd(fd);
}

AtomicFile::~AtomicFile() {
    if (!committed_) {
        fd_.reset();
        unlink(temp_path_.c_str());
    }
}

void AtomicFile::write(const void *data, size_t len) {
    if (!host::write_all(fd_.get(), data, len)) {
        throw ToolError(system_error_text("cannot write " + target_));
    }
}

void AtomicFile::commit(bool replace) {
    // Synced before the rename, or a crash could leave the target's name on incomplete content.
    if (fsync(fd_.get()) != 0) {
        throw ToolError(system_error_text("cannot write " + target_));
    }
    fd_.reset();
    int renamed = replace ? rename(temp_path_.c_str(), target_.c_str())
                          : rename_no_replace(temp_path_.c_str(), target_.c_str());
    if (renamed != 0) {
        if (errno == EEXIST) {
            throw ToolError(target_ + " exists already (use --force to replace it)");
        }
        throw ToolError(system_error_text("cannot write " + target_));
    }
    // The temporary name is gone now, so the destructor must leave it alone.
    committed_ = true;
    // The rename itself becomes durable with the directory.
    int dir = ::open(directory_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Best effort: the target is already in place, so a failure here is not reported.
    if (dir >= 0) {
        fsync(dir);
        ::close(dir);
    }
}

void AtomicFile::undo_commit() {
    if (committed_) {
        unlink(target_.c_str());
    }
}

} // namespace smtool
