/*
 * Keeps open files by handle and read copies by path key, two maps that live apart: closing a
 * handle leaves the copy of its path in place. Losing the card marks its open files but keeps
 * their entries until they are closed, while their read copies go at once.
 */
#include "fs/file_table.h"

namespace host::fs {

int32_t FileTable::add(OpenFile file) {
    int32_t handle = next_++;
    files_.emplace(handle, std::move(file));
    return handle;
}

OpenFile *FileTable::find(int32_t handle) {
    if (handle != last_handle_ || last_file_ == nullptr) {
        auto it = files_.find(handle);
        if (it == files_.end()) {
            return nullptr;
        }
        last_handle_ = handle;
        last_file_ = &it->second; // a map's elements stay where they are until erased
    }
    // Checked on each call, since lose_card_files can mark the remembered file without clearing
    // last_file_.
    return last_file_->lost ? nullptr : last_file_;
}

size_t FileTable::lose_card_files() {
    size_t lost = 0;
    for (auto &[handle, file] : files_) {
        if (file.on_card && !file.lost) {
            file.lost = true;
            ++lost;
        }
    }
    // A card put back may hold anything: nothing read of it before counts.
    std::erase_if(reads_, [](const auto &entry) { return entry.second->on_card; });
    return lost;
}

bool FileTable::close(int32_t handle) {
    auto it = files_.find(handle);
    if (it == files_.end()) {
        return false;
    }
    if (handle == last_handle_) {
        // The pointer would dangle once the entry is erased.
        last_file_ = nullptr;
    }
    files_.erase(it); // closes the descriptor
    return true;
}

std::shared_ptr<ReadCopy> FileTable::last_read(const std::string &key) const {
    auto it = reads_.find(key);
    return it == reads_.end() ? nullptr : it->second;
}

void FileTable::keep_read(const std::string &key, std::shared_ptr<ReadCopy> read) {
    reads_[key] = std::move(read);
}

void FileTable::forget_read(const std::string &key) {
    reads_.erase(key);
}

void FileTable::move_read(const std::string &from, const std::string &to, bool unchanged_before) {
    // Whatever was read at the target is stale even when nothing was read at the source, and
    // emplace below would not replace an entry left there.
    reads_.erase(to);
    auto it = reads_.find(from);
    if (it == reads_.end()) {
        return;
    }
    std::shared_ptr<ReadCopy> read = std::move(it->second);
    reads_.erase(it);
    note_own_rename(*read, unchanged_before);
    reads_.emplace(to, std::move(read));
}

} // namespace host::fs
