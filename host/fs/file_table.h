// Open files of the launcher, by handle, and what it last read of each file, by path.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/posix_io.h"
#include "fs/read_copy.h"

namespace host::fs {

struct OpenFile {
    UniqueFd fd;
    uint32_t mode = 0;
    std::string drive_path; // as the launcher named it, for the trace
    bool on_card = false;   // on drive E, the memory card
    bool lost = false;      // its card was pulled out: only a close works on it now
    std::string key;        // the file's host path: where what it reads is kept
    // Read mode: where the next read starts, the copy the reads see from the first read on,
    // the size vm_file_getfilesize told before it, and whether the copy could not be made.
    uint64_t position = 0;
    std::shared_ptr<ReadCopy> copy;
    std::optional<uint64_t> size_told;
    bool unreadable = false;
    // Bytes read ahead of the launcher's reads, as the handle sees the file, from ahead_at on.
    std::vector<uint8_t> ahead;
    uint64_t ahead_at = 0;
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
    // even once the card is back, and so is what was read of its files. Returns how many
    // were open.
    size_t lose_card_files();
    bool close(int32_t handle);
    size_t open_count() const { return files_.size(); }

    // What the launcher last read of the file at key (fs/read_copy.h), or null.
    std::shared_ptr<ReadCopy> last_read(const std::string &key) const;
    void keep_read(const std::string &key, std::shared_ptr<ReadCopy> read);
    // The launcher deleted or rewrote the file at key.
    void forget_read(const std::string &key);
    // The launcher renamed the file at from to to: what it read goes with the file, as it was
    // read (fs/read_copy.h, note_own_rename); unchanged_before says whether the file was
    // unchanged since that read right before the rename.
    void move_read(const std::string &from, const std::string &to, bool unchanged_before);

  private:
    int32_t next_ = 1;
    std::map<int32_t, OpenFile> files_;
    // The handle found last: a download writes and commits the same file for every chunk.
    int32_t last_handle_ = 0;
    OpenFile *last_file_ = nullptr;
    std::map<std::string, std::shared_ptr<ReadCopy>> reads_;
};

} // namespace host::fs
