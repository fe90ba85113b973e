#include "fs/file_table.h"

namespace host::fs {

int32_t FileTable::add(OpenFile file) {
    int32_t handle = next_++;
    files_.emplace(handle, std::move(file));
    return handle;
}

OpenFile *FileTable::find(int32_t handle) {
    auto it = files_.find(handle);
    return it == files_.end() || it->second.lost ? nullptr : &it->second;
}

size_t FileTable::lose_card_files() {
    size_t lost = 0;
    for (auto &[handle, file] : files_) {
        if (file.on_card && !file.lost) {
            file.lost = true;
            ++lost;
        }
    }
    return lost;
}

bool FileTable::close(int32_t handle) {
    auto it = files_.find(handle);
    if (it == files_.end()) {
        return false;
    }
    files_.erase(it); // closes the descriptor
    return true;
}

} // namespace host::fs
