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
    bool on_card = false;   // on drive E, the memory card
    bool lost = false;      // its card was pulled out: only a close works on it now
};

class FileTable {
  public:
    FileTable() = default;
    FileTable(const FileTable &) = delete;
    FileTable &operator=(const FileTable &) = delete;

    // A new handle (1 and up) for the file, which the table then owns.
    int32_t add(OpenFile file);
    // The file of handle; null for none, and for a file whose card was pulled out.
    OpenFile *find(int32_t handle);
    // The memory card was pulled out: every file open on it is gone for good, as on a phone,
    // even once the card is back. Returns how many were open.
    size_t lose_card_files();
    bool close(int32_t handle);
    size_t open_count() const { return files_.size(); }

  private:
    int32_t next_ = 1;
    std::map<int32_t, OpenFile> files_;
};

} // namespace host::fs
