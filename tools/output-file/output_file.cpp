#include "output_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tools {

namespace {

std::string cannot_write(const std::string &path) {
    return "cannot write " + path + ": " + std::strerror(errno);
}

std::string directory_of(const std::string &path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The refusal for what lstat found at path; "" when it may be written.
std::string refusal_of(const struct stat &st, const std::string &path, bool replace) {
    if (!S_ISREG(st.st_mode)) {
        return path + " is " + host::file_kind(st.st_mode) +
               ", not a regular file; it is not replaced";
    }
    if (!replace) {
        return path + " exists already (use --force to replace it)";
    }
    return "";
}

// Renames without replacing anything at to, where the file system allows it; errno EEXIST
// when something is there.
int rename_no_replace(const char *from, const char *to) {
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return -1;
    }
    if (link(from, to) != 0) {
        return -1;
    }
    unlink(from);
    return 0;
}

// Puts from in the place of the regular file at to. The two are exchanged in one step and what
// comes out is looked at, so a FIFO or a device put at to after it was judged is put back
// rather than replaced; a file system without the exchange gets a plain rename.
bool replace_regular(const std::string &from, const std::string &to, std::string &error) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0) {
        struct stat old {};
        if (lstat(from.c_str(), &old) == 0 && !S_ISREG(old.st_mode)) {
            renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE);
            error = refusal_of(old, to, true);
            return false;
        }
        unlink(from.c_str());
        return true;
    }
    if ((errno != EINVAL && errno != ENOSYS) || rename(from.c_str(), to.c_str()) != 0) {
        error = cannot_write(to);
        return false;
    }
    return true;
}

// Moves from to the path to, as output_refusal allows.
bool move_into_place(const std::string &from, const std::string &to, bool replace,
                     std::string &error) {
    // Twice at most: a file that appears at the path between the look and the rename is
    // judged as if it had been there.
    for (int attempt = 0; attempt < 2; ++attempt) {
        struct stat st {};
        if (lstat(to.c_str(), &st) == 0) {
            error = refusal_of(st, to, replace);
            return error.empty() && replace_regular(from, to, error);
        }
        if (errno != ENOENT) {
            error = cannot_write(to);
            return false;
        }
        if (rename_no_replace(from.c_str(), to.c_str()) == 0) {
            return true;
        }
        if (errno != EEXIST) {
            error = cannot_write(to);
            return false;
        }
    }
    error = "cannot write " + to + ": a file keeps appearing and going at the path";
    return false;
}

} // namespace

std::string output_refusal(const std::string &path, bool replace) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        return errno == ENOENT ? "" : cannot_write(path);
    }
    return refusal_of(st, path, replace);
}

OutputFile::~OutputFile() {
    if (!committed_) {
        discard();
    }
}

void OutputFile::discard() {
    fd_.reset();
    if (!temp_path_.empty()) {
        unlink(temp_path_.c_str());
        temp_path_.clear();
    }
}

bool OutputFile::open(const std::string &target, mode_t mode, bool replace, std::string &error) {
    error = output_refusal(target, replace);
    if (!error.empty()) {
        return false;
    }
    if (target.empty() || target.back() == '/') {
        error = "'" + target + "' is not a file name";
        return false;
    }
    target_ = target;
    replace_ = replace;
    std::string temp = target + ".tmp-XXXXXX";
    fd_ = host::UniqueFd(mkostemp(temp.data(), O_CLOEXEC));
    if (!fd_.valid()) {
        error = cannot_write(target);
        return false;
    }
    temp_path_ = temp;
    // mkostemp makes the file for its owner alone; the output gets the mode asked for.
    mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fd_.get(), mode & ~mask) != 0) {
        error = cannot_write(target);
        discard();
        return false;
    }
    return true;
}

bool OutputFile::write(const void *data, size_t len, std::string &error) {
    if (!host::write_all(fd_.get(), data, len)) {
        error = cannot_write(target_);
        return false;
    }
    return true;
}

bool OutputFile::commit(std::string &error) {
    if (!fd_.valid() || fsync(fd_.get()) != 0) {
        error = cannot_write(target_);
        discard();
        return false;
    }
    fd_.reset();
    if (!move_into_place(temp_path_, target_, replace_, error)) {
        discard();
        return false;
    }
    committed_ = true;
    // The rename itself becomes durable with the folder.
    int dir = ::open(directory_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

void OutputFile::undo_commit() {
    if (committed_) {
        unlink(target_.c_str());
    }
}

} // namespace tools
