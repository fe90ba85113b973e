// Open files of the launcher, by handle.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "core/posix_io.h"

namespace host::fs {

struct OpenFile {
    UniqueFd fd;
    uint32_t mode = 0;
    std::string drive_path; // as the launcher named it, for the trace
};

class FileTable {
  public:
    FileTable() = default;
    FileTable(const FileTable &) = delete;
    FileTable &operator=(const FileTable &) = delete;

    // A new handle (1 and up) for the file, which the table then owns.
    int32_t add(OpenFile file);
    OpenFile *find(int32_t handle);
    bool close(int32_t handle);
    size_t open_count() const { return files_.size(); }

  private:
    int32_t next_ = 1;
    std::map<int32_t, OpenFile> files_;
};

} // namespace host::fs
