#include "fs/file_table.h"

#include <unistd.h>

namespace host::fs {

FileTable::~FileTable() {
    for (auto &[handle, file] : files_) {
        ::close(file.fd);
    }
}

int32_t FileTable::add(OpenFile file) {
    int32_t handle = next_++;
    files_.emplace(handle, std::move(file));
    return handle;
}

OpenFile *FileTable::find(int32_t handle) {
    auto it = files_.find(handle);
    return it == files_.end() ? nullptr : &it->second;
}

bool FileTable::close(int32_t handle) {
    auto it = files_.find(handle);
    if (it == files_.end()) {
        return false;
    }
    ::close(it->second.fd);
    files_.erase(it);
    return true;
}

} // namespace host::fs
