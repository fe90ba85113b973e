#include "fs/drive_access.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace host::fs {

namespace {

std::optional<Resolver> g_forced;

bool kernel_has_openat2() {
    // Probed once per process. Only ENOSYS counts as lacking the call; a probe that fails in
    // another way still selects the kernel resolver.
    static const bool has = [] {
        open_how how{};
        how.flags = O_PATH | O_CLOEXEC;
        how.resolve = RESOLVE_BENEATH;
        UniqueFd probe(static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, ".", &how, sizeof how)));
        return probe.valid() || errno != ENOSYS;
    }();
    return has;
}

using Names = std::vector<std::string>;

std::string joined(const Names &names, size_t count) {
    std::string path;
    for (size_t i = 0; i < count; ++i) {
        path += (i == 0 ? "" : "/") + names[i];
    }
    // Zero names means the starting folder itself, and openat2 needs a non-empty path for it.
    return path.empty() ? "." : path;
}

bool is_symlink(int dir, const std::string &name) {
    struct stat info {};
    return ::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

// The first count names beneath root, opened with flags; ELOOP for a symlink anywhere.
int open_beneath(int root, const Names &names, size_t count, int flags, mode_t mode) {
    flags |= O_CLOEXEC;
    if (resolver() == Resolver::kernel) {
        open_how how{};
        how.flags = static_cast<uint64_t>(flags);
        // openat2 fails with EINVAL when a mode is given without a creating flag, whereas openat
        // ignores it.
        how.mode = (flags & O_CREAT) != 0 ? mode : 0;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        const std::string relative = joined(names, count);
        return static_cast<int>(::syscall(SYS_openat2, root, relative.c_str(), &how, sizeof how));
    }
    if (count == 0) {
        return ::openat(root, ".", flags, mode);
    }
    // A duplicate, because the walk closes each folder as it moves on and root still belongs to
    // the caller.
    UniqueFd dir(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    // Stops before the last name, which needs the caller's own flags: for a/b/c with count 3 it
    // steps through a and b, and c is opened below.
    for (size_t i = 0; dir.valid() && i + 1 < count; ++i) {
        int next =
            ::openat(dir.get(), names[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            // With O_DIRECTORY and O_NOFOLLOW together a symlink fails as ENOTDIR, just like a
            // plain file in a folder's place, so a second look tells the two apart.
            if (errno == ENOTDIR && is_symlink(dir.get(), names[i])) {
                errno = ELOOP;
            }
            return -1;
        }
        dir.reset(next);
    }
    if (!dir.valid()) {
        return -1;
    }
    UniqueFd last(::openat(dir.get(), names[count - 1].c_str(), flags | O_NOFOLLOW, mode));
    struct stat info {};
    if (last.valid() && (flags & O_PATH) != 0 && ::fstat(last.get(), &info) == 0 &&
        S_ISLNK(info.st_mode)) {
        errno = ELOOP; // O_PATH | O_NOFOLLOW hands out the link itself
        return -1;
    }
    return last.release();
}

UniqueFd open_root(const DrivePath &path) {
    return UniqueFd(::open(path.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// The folder that holds path's last name; invalid for the drive itself.
UniqueFd open_parent(const DrivePath &path) {
    // Callers take names.back() once they hold a valid parent, and this check is what guarantees
    // that there is a last name.
    if (path.names.empty()) {
        errno = EINVAL;
        return {};
    }
    UniqueFd root = open_root(path);
    if (!root.valid() || path.names.size() == 1) {
        return root;
    }
    return UniqueFd(
        open_beneath(root.get(), path.names, path.names.size() - 1, O_PATH | O_DIRECTORY, 0));
}

bool refuse(std::string *refused, const char *why, int error) {
    *refused = why;
    errno = error;
    return false;
}

// A failure through a symlink is a refusal; others are left as errno says.
void note_symlink(std::string *refused) {
    // EXDEV is how openat2 reports a path that would leave the starting folder under
    // RESOLVE_BENEATH.
    if (errno == ELOOP || errno == EXDEV) {
        *refused = "a symlink on the way";
    }
}

bool special(mode_t mode) {
    return !S_ISREG(mode) && !S_ISDIR(mode);
}

// A card's file system has no links: a regular file with a second name is one that may lie
// outside the drive, read and written through the name inside it.
constexpr const char *kLinked = "a file with more than one link";

bool linked(const struct stat &info) {
    return S_ISREG(info.st_mode) && info.st_nlink > 1;
}

// The kind of what path names, for a failure that may come from a FIFO, device or socket.
void note_special(int root, const DrivePath &path, std::string *refused) {
    // The probe overwrites errno, so the original failure is saved here and put back for the
    // caller. O_PATH lets it look at a FIFO or device without really opening it.
    int error = errno;
    UniqueFd probe(open_beneath(root, path.names, path.names.size(), O_PATH, 0));
    struct stat info {};
    if (probe.valid() && ::fstat(probe.get(), &info) == 0 && special(info.st_mode)) {
        *refused = "not a regular file";
    }
    errno = error;
}

// The entry a parent folder holds under name, refused when it is a symlink or special.
bool check_entry(int parent, const std::string &name, std::string *refused) {
    struct stat info {};
    if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return false;
    }
    // Tested before special(), which is also true for a symlink and would give the wrong reason.
    if (S_ISLNK(info.st_mode)) {
        return refuse(refused, "a symlink", ELOOP);
    }
    if (special(info.st_mode)) {
        return refuse(refused, "not a regular file", EINVAL);
    }
    return true;
}

} // namespace

Resolver resolver() {
    if (g_forced) {
        return *g_forced;
    }
    return kernel_has_openat2() ? Resolver::kernel : Resolver::walk;
}

void force_resolver(std::optional<Resolver> forced) {
    g_forced = forced;
}

UniqueFd open_file(const DrivePath &path, int flags, std::string *refused) {
    UniqueFd root = open_root(path);
    if (!root.valid()) {
        return {};
    }
    if (path.names.empty()) {
        errno = EISDIR;
        return {};
    }
    // Without blocking: a FIFO would otherwise hold the whole run at its open. Without
    // truncating: a file that is refused below must keep its bytes.
    const bool truncate = (flags & O_TRUNC) != 0;
    UniqueFd fd(open_beneath(root.get(), path.names, path.names.size(),
                             (flags & ~O_TRUNC) | O_NONBLOCK | O_NOCTTY, 0644));
    if (!fd.valid()) {
        note_symlink(refused);
        if (refused->empty() && errno != ENOENT) {
            note_special(root.get(), path, refused);
        }
        return {};
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        return {};
    }
    if (special(info.st_mode)) {
        refuse(refused, "not a regular file", EINVAL);
        return {};
    }
    if (S_ISDIR(info.st_mode)) {
        errno = EISDIR; // a folder is no file, but nothing to refuse either
        return {};
    }
    if (linked(info)) {
        refuse(refused, kLinked, EMLINK);
        return {};
    }
    if (!clear_nonblocking(fd.get()) || (truncate && ::ftruncate(fd.get(), 0) != 0)) {
        return {};
    }
    return fd;
}

bool make_folder(const DrivePath &path, std::string *refused) {
    UniqueFd parent = open_parent(path);
    if (!parent.valid()) {
        note_symlink(refused);
        return false;
    }
    // An entry already under that name, even a symlink, gives EEXIST and leaves refused empty.
    return ::mkdirat(parent.get(), path.names.back().c_str(), 0755) == 0;
}

bool remove_file(const DrivePath &path, std::string *refused) {
    UniqueFd parent = open_parent(path);
    if (!parent.valid()) {
        note_symlink(refused);
        return false;
    }
    const std::string &name = path.names.back();
    if (!check_entry(parent.get(), name, refused)) {
        return false;
    }
    return ::unlinkat(parent.get(), name.c_str(), 0) == 0; // a folder gives EISDIR
}

bool rename_entry(const DrivePath &from, const DrivePath &to, std::string *refused) {
    UniqueFd from_parent = open_parent(from);
    // The target is opened only after the source, so errno still belongs to whichever failed first
    // and one test below covers both.
    UniqueFd to_parent = from_parent.valid() ? open_parent(to) : UniqueFd();
    if (!to_parent.valid()) {
        note_symlink(refused);
        return false;
    }
    if (!check_entry(from_parent.get(), from.names.back(), refused)) {
        return false;
    }
    // The kernel tests for an existing target and renames in one step, so nothing can appear at
    // the target in between; a taken name gives EEXIST.
    return ::renameat2(from_parent.get(), from.names.back().c_str(), to_parent.get(),
                       to.names.back().c_str(), RENAME_NOREPLACE) == 0;
}

bool is_regular_file(const DrivePath &path) {
    std::string refused;
    return stat_file(path, &refused).has_value();
}

std::optional<struct stat> stat_file(const DrivePath &path, std::string *refused) {
    UniqueFd root = open_root(path);
    if (!root.valid()) {
        return std::nullopt;
    }
    UniqueFd fd(open_beneath(root.get(), path.names, path.names.size(), O_PATH, 0));
    struct stat info {};
    if (!fd.valid()) {
        note_symlink(refused);
        return std::nullopt;
    }
    if (::fstat(fd.get(), &info) != 0) {
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        refuse(refused, "not a regular file", EINVAL);
        return std::nullopt;
    }
    if (linked(info)) {
        refuse(refused, kLinked, EMLINK);
        return std::nullopt;
    }
    return info;
}

} // namespace host::fs
