// File operations on the folders that stand for the phone's drives.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string_view>
#include <vector>

#include "base/ucs2_text.h"
#include "fs/drive_access.h"
#include "fs/drive_paths.h"
#include "fs/drive_usage.h"
#include "fs/read_copy.h"
#include "modules/module_file.h"
#include "ops/host_ops.h"
#include "ops/runtime.h"

namespace host {

namespace {

void trace_refused(const char *operation, const vm_wchar *path, const std::string &why) {
    runtime().trace.emit(TraceEvent("file_refused")
                             .add("op", operation)
                             .add("path", fs::shown_path(path))
                             .add("why", why));
}

constexpr const char *kNotADrivePath = "not a path on a drive that is there";
constexpr const char *kReadOnly = "the drive is read-only";

bool is_card(char letter) {
    return letter == 'E' || letter == 'e';
}

// The drive letter a UCS-2 drive path begins with; 0 for none.
char letter_of(const vm_wchar *path) {
    return path != nullptr && path[0] < 0x80 ? static_cast<char>(path[0]) : 0;
}

// The profile's storage faults: a drive that takes no change, a drive smaller than its folder.
bool read_only(const Profile &profile, char letter) {
    return is_card(letter) ? profile.storage_read_only_e : profile.storage_read_only_c;
}
const std::optional<int64_t> &drive_size(const Profile &profile, char letter) {
    return is_card(letter) ? profile.storage_size_e : profile.storage_size_c;
}

// Room left on a drive with a size of its own; nullopt for a drive without one.
std::optional<uint64_t> room_left(const Profile &profile, char letter) {
    const std::optional<int64_t> &size = drive_size(profile, letter);
    if (!size) {
        return std::nullopt;
    }
    auto folder = fs::drive_folder(profile, letter);
    if (!folder) {
        return std::nullopt;
    }
    uint64_t used = fs::bytes_on_drive(*folder);
    return used >= static_cast<uint64_t>(*size) ? 0 : static_cast<uint64_t>(*size) - used;
}

int32_t file_open(const vm_wchar *path, uint32_t mode, uint32_t binary) {
    (void)binary; // every file is binary here
    Runtime &rt = runtime();
    auto drive_path = fs::map_path(rt.profile, path);
    if (!drive_path) {
        trace_refused("open", path, kNotADrivePath);
        return -1;
    }
    int flags = 0;
    switch (mode) {
    case VM_MODE_READ:
        flags = O_RDONLY;
        break;
    case VM_MODE_CREATE_ALWAYS_WRITE:
        flags = O_WRONLY | O_CREAT | O_TRUNC;
        break;
    case VM_MODE_APPEND:
        flags = O_WRONLY | O_CREAT | O_APPEND;
        break;
    default:
        return -1;
    }
    if (mode != VM_MODE_READ && read_only(rt.profile, letter_of(path))) {
        trace_refused("open", path, kReadOnly);
        return -1;
    }
    std::string refused;
    UniqueFd fd = fs::open_file(*drive_path, flags, &refused);
    if (!fd.valid()) {
        if (!refused.empty()) {
            trace_refused("open", path, refused);
        }
        return -1;
    }
    std::string shown = fs::shown_path(path);
    bool on_card = !shown.empty() && (shown[0] == 'E' || shown[0] == 'e');
    fs::OpenFile file;
    file.fd = std::move(fd);
    file.mode = mode;
    file.drive_path = shown;
    file.on_card = on_card;
    file.key = drive_path->key();
    if (mode != VM_MODE_READ) {
        rt.files.forget_read(file.key); // what the launcher read of it is no longer there
    }
    int32_t handle = rt.files.add(std::move(file));
    if (mode != VM_MODE_READ) {
        rt.trace.emit(TraceEvent("file_open")
                          .add("path", fs::shown_path(path))
                          .add("mode", mode)
                          .add("handle", handle));
    }
    return handle;
}

// The bytes of a file a load can take, which the first read copies: a host module file's
// header and payload, nothing of any other file.
uint64_t loadable_bytes(int fd, uint64_t size) {
    std::vector<uint8_t> head(
        static_cast<size_t>(std::min<uint64_t>(size, modules::kMaxHeaderSize)));
    return read_at(fd, 0, head.data(), head.size()) ? modules::loadable_prefix(head, size) : 0;
}

// The first read of a handle copies what a load can take of the file (fs/read_copy.h): this
// read and every later one through the handle see that copy, and it is kept as what the
// launcher last read of the file.
// A file that changed while it was copied, or since its size was told, cannot be read through
// this handle.
fs::ReadCopy *copy_for(Runtime &rt, fs::OpenFile &file) {
    if (file.copy == nullptr && !file.unreadable) {
        std::string why;
        file.copy = fs::copy_for_reading(file.fd.get(), file.on_card, loadable_bytes, &why);
        if (file.copy != nullptr && file.size_told &&
            *file.size_told != static_cast<uint64_t>(file.copy->identity.size)) {
            file.copy.reset();
            why = "the file changed since its size was told";
        }
        if (file.copy == nullptr) {
            file.unreadable = true;
            rt.trace.emit(TraceEvent("file_refused")
                              .add("op", "read")
                              .add("path", file.drive_path)
                              .add("why", why));
        } else {
            rt.files.keep_read(file.key, file.copy);
        }
    }
    return file.copy.get();
}

// The launcher's check reads a module in pieces of about 4 KiB from start to end: the host
// reads kReadAhead bytes at a time, as the handle sees them (the copy's, then the file's own),
// and serves the pieces from there, one system call for many reads.
constexpr size_t kReadAhead = 64 * 1024;

ssize_t read_ahead(fs::OpenFile &file, const fs::ReadCopy &copy, void *data, size_t length) {
    const uint64_t at = file.position;
    if (length >= kReadAhead) {
        return fs::read_as_copied(copy, at, data, length);
    }
    if (at < file.ahead_at || at + length > file.ahead_at + file.ahead.size()) {
        file.ahead.resize(kReadAhead);
        ssize_t n = fs::read_as_copied(copy, at, file.ahead.data(), kReadAhead);
        if (n < 0) {
            file.ahead.clear();
            return -1;
        }
        file.ahead.resize(static_cast<size_t>(n));
        file.ahead_at = at;
    }
    size_t from = static_cast<size_t>(at - file.ahead_at);
    size_t n = std::min(length, file.ahead.size() - from);
    std::memcpy(data, file.ahead.data() + from, n);
    return static_cast<ssize_t>(n);
}

int32_t file_read(int32_t handle, void *data, uint32_t length, uint32_t *read_count) {
    Runtime &rt = runtime();
    fs::OpenFile *file = rt.files.find(handle);
    if (read_count != nullptr) {
        *read_count = 0;
    }
    if (file == nullptr || data == nullptr || file->mode != VM_MODE_READ) {
        return -1;
    }
    fs::ReadCopy *copy = copy_for(rt, *file);
    ssize_t n = copy != nullptr ? read_ahead(*file, *copy, data, length) : -1;
    if (n < 0) {
        return -1;
    }
    file->position += static_cast<uint64_t>(n);
    if (read_count != nullptr) {
        *read_count = static_cast<uint32_t>(n);
    }
    return static_cast<int32_t>(n);
}

int32_t file_write(int32_t handle, const void *data, uint32_t length, uint32_t *written) {
    Runtime &rt = runtime();
    fs::OpenFile *file = rt.files.find(handle);
    if (written != nullptr) {
        *written = 0;
    }
    if (file == nullptr || data == nullptr || file->mode == VM_MODE_READ) {
        return -1;
    }
    // A drive of a given size takes what fits, like a full card. Every chunk of a download
    // comes here: without a size nothing more than this test is done.
    uint32_t fits = length;
    const char letter = file->on_card ? 'E' : 'C';
    if (drive_size(rt.profile, letter).has_value()) {
        if (std::optional<uint64_t> room = room_left(rt.profile, letter)) {
            fits = static_cast<uint32_t>(std::min<uint64_t>(length, *room));
        }
    }
    size_t done = 0;
    while (done < fits) {
        ssize_t n = ::write(file->fd.get(), static_cast<const char *>(data) + done, fits - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break; // a full drive: the count written tells how far it got
        }
        done += static_cast<size_t>(n);
    }
    if (written != nullptr) {
        *written = static_cast<uint32_t>(done);
    }
    if (rt.trace.recording()) {
        // Where the file's writing position is now: the bytes written so far, for a reader
        // of the trace who checks that nothing lands past the end of what was downloaded.
        off_t end = ::lseek(file->fd.get(), 0, SEEK_CUR);
        rt.trace.emit(TraceEvent("file_write")
                          .add("handle", handle)
                          .add("asked", length)
                          .add("written", static_cast<uint64_t>(done))
                          .add("end", static_cast<int64_t>(end)));
    }
    return done == 0 && length > 0 ? -1 : static_cast<int32_t>(done);
}

// The size of a file as its handle sees it: the copy's once it was read, else the file's now.
std::optional<uint64_t> handle_size(const fs::OpenFile &file) {
    if (file.copy != nullptr) {
        return static_cast<uint64_t>(file.copy->identity.size);
    }
    struct stat info {};
    if (::fstat(file.fd.get(), &info) != 0) {
        return std::nullopt;
    }
    return static_cast<uint64_t>(info.st_size);
}

int32_t file_seek(int32_t handle, int32_t offset, int32_t origin) {
    fs::OpenFile *file = runtime().files.find(handle);
    int whence = origin == VM_FILE_BEGIN     ? SEEK_SET
                 : origin == VM_FILE_CURRENT ? SEEK_CUR
                 : origin == VM_FILE_END     ? SEEK_END
                                             : -1;
    if (file == nullptr || whence < 0) {
        return -1;
    }
    if (file->mode != VM_MODE_READ) {
        return ::lseek(file->fd.get(), offset, whence) < 0 ? -1 : 0;
    }
    // A read handle keeps its own position: its reads come from the copy.
    std::optional<uint64_t> size = handle_size(*file);
    int64_t base = whence == SEEK_SET   ? 0
                   : whence == SEEK_CUR ? static_cast<int64_t>(file->position)
                                        : static_cast<int64_t>(size.value_or(0));
    if (whence == SEEK_END && !size) {
        return -1;
    }
    int64_t target = base + offset;
    if (target < 0) {
        return -1;
    }
    file->position = static_cast<uint64_t>(target);
    return 0;
}

int32_t file_commit(int32_t handle) {
    Runtime &rt = runtime();
    fs::OpenFile *file = rt.files.find(handle);
    if (file == nullptr) {
        return -1;
    }
    // Writes go straight to the kernel; "flush" stops there, "fdatasync" makes them durable.
    if (std::string_view(rt.profile.storage_commit) == "flush") {
        return 0;
    }
    return ::fdatasync(file->fd.get()) == 0 ? 0 : -1;
}

int32_t file_getfilesize(int32_t handle, uint32_t *size) {
    fs::OpenFile *file = runtime().files.find(handle);
    std::optional<uint64_t> bytes = file != nullptr ? handle_size(*file) : std::nullopt;
    if (size == nullptr || !bytes) {
        return -1;
    }
    if (file->mode == VM_MODE_READ && file->copy == nullptr) {
        file->size_told = *bytes; // the copy, once made, must be of this size
    }
    // A phone's file size is a 32-bit figure: a file larger than it can say is told as the
    // most it can, past every size the launcher takes (2 GiB), not as a call that failed.
    *size = static_cast<uint32_t>(std::min<uint64_t>(*bytes, std::numeric_limits<uint32_t>::max()));
    return 0;
}

int32_t file_delete(const vm_wchar *path) {
    Runtime &rt = runtime();
    auto drive_path = fs::map_path(rt.profile, path);
    if (!drive_path) {
        trace_refused("delete", path, kNotADrivePath);
        return -1;
    }
    if (read_only(rt.profile, letter_of(path))) {
        trace_refused("delete", path, kReadOnly);
        return -1;
    }
    std::string refused;
    bool deleted = fs::remove_file(*drive_path, &refused);
    if (!refused.empty()) {
        trace_refused("delete", path, refused);
        return -1;
    }
    if (deleted) {
        rt.files.forget_read(drive_path->key());
    }
    rt.trace.emit(
        TraceEvent("file_delete").add("path", fs::shown_path(path)).add("found", deleted));
    return deleted ? 0 : -1;
}

int32_t file_rename(const vm_wchar *old_path, const vm_wchar *new_path) {
    Runtime &rt = runtime();
    auto from = fs::map_path(rt.profile, old_path);
    auto to = fs::map_path(rt.profile, new_path);
    if (!from || !to) {
        trace_refused("rename", from ? new_path : old_path, kNotADrivePath);
        return -1;
    }
    if (read_only(rt.profile, letter_of(old_path)) || read_only(rt.profile, letter_of(new_path))) {
        trace_refused("rename", old_path, kReadOnly);
        return -1;
    }
    // What the launcher checked of the file keeps its identity across the rename only when
    // nothing changed the file since it was read: asked right before the rename, which moves
    // the file's change time itself.
    std::shared_ptr<fs::ReadCopy> read = rt.files.last_read(from->key());
    const bool unchanged = read != nullptr && fs::unchanged_since_copied(*read);
    // As on the phone, a rename never replaces a file that is there.
    std::string refused;
    bool renamed = fs::rename_entry(*from, *to, &refused);
    if (!refused.empty()) {
        trace_refused("rename", old_path, refused);
        return -1;
    }
    if (renamed) {
        rt.files.move_read(from->key(), to->key(), unchanged);
    }
    rt.trace.emit(TraceEvent("file_rename")
                      .add("from", fs::shown_path(old_path))
                      .add("to", fs::shown_path(new_path))
                      .add("done", renamed));
    return renamed ? 0 : -1;
}

int32_t file_mkdir(const vm_wchar *path) {
    Runtime &rt = runtime();
    auto drive_path = fs::map_path(rt.profile, path);
    if (!drive_path) {
        trace_refused("mkdir", path, kNotADrivePath);
        return -1;
    }
    if (read_only(rt.profile, letter_of(path))) {
        trace_refused("mkdir", path, kReadOnly);
        return -1;
    }
    std::string refused;
    bool made = fs::make_folder(*drive_path, &refused);
    if (!refused.empty()) {
        trace_refused("mkdir", path, refused);
        return -1;
    }
    rt.trace.emit(TraceEvent("mkdir").add("path", fs::shown_path(path)).add("made", made));
    return made ? 0 : -1;
}

uint32_t disk_free_space(const vm_wchar *drive) {
    Runtime &rt = runtime();
    if (drive == nullptr || drive[0] == 0 || drive[1] != 0) {
        return 0;
    }
    char letter = static_cast<char>(drive[0] < 0x80 ? drive[0] : 0);
    auto folder = fs::drive_folder(rt.profile, letter);
    if (!folder) {
        return 0;
    }
    std::optional<int64_t> configured =
        (letter == 'C' || letter == 'c') ? rt.profile.storage_free_c : rt.profile.storage_free_e;
    uint64_t free_bytes = 0;
    if (configured) {
        free_bytes = static_cast<uint64_t>(*configured);
    } else if (std::optional<uint64_t> room = room_left(rt.profile, letter)) {
        free_bytes = *room;
    } else {
        struct statvfs info {};
        if (::statvfs(folder->c_str(), &info) != 0) {
            return 0;
        }
        free_bytes = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
    }
    // A phone's figure is a signed 32-bit size: more than it can say is told as the most it
    // can, never as a negative number.
    return static_cast<uint32_t>(
        std::min<uint64_t>(free_bytes, std::numeric_limits<int32_t>::max()));
}

} // namespace

void register_fs_ops(OpTable &table) {
    HOST_OP(table, vm_file_open, file_open);
    HOST_OP(table, vm_file_read, file_read);
    HOST_OP(table, vm_file_write, file_write);
    HOST_OP(table, vm_file_seek, file_seek);
    HOST_OP(table, vm_file_commit, file_commit);
    HOST_OP(table, vm_file_close, [](int32_t handle) { runtime().files.close(handle); });
    HOST_OP(table, vm_file_getfilesize, file_getfilesize);
    HOST_OP(table, vm_file_delete, file_delete);
    HOST_OP(table, vm_file_rename, file_rename);
    HOST_OP(table, vm_file_mkdir, file_mkdir);
    HOST_OP(table, vm_get_removeable_driver,
            []() -> int32_t { return fs::drive_folder(runtime().profile, 'E') ? 'E' : -1; });
    HOST_OP(table, vm_get_system_driver,
            []() -> int32_t { return fs::drive_folder(runtime().profile, 'C') ? 'C' : -1; });
    HOST_OP(table, vm_get_disk_free_space, disk_free_space);
}

} // namespace host
