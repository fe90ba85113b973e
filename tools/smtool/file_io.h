// Files for smtool: bounded reads of small texts, and outputs that appear only when whole.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "base/posix_io.h"
#include "output_file.h"

namespace smtool {

// An open file descriptor, closed by its destructor (the host's own helper).
using Fd = host::UniqueFd;

// The piece smtool reads files in: few system calls for a module of megabytes.
const size_t READ_CHUNK = 64 * 1024;

// Opens an existing regular file for reading, never blocking on a FIFO or a device; a
// ToolError names the path and the reason.
Fd open_for_reading(const std::string &path);

// The size of an open file.
uint64_t file_size(const Fd &fd, const std::string &path);

// Reads a whole small file; a file larger than limit bytes is an error.
std::string read_small_file(const std::string &path, size_t limit);
// The same for a file already open; path only names it in errors.
std::string read_small_file(const Fd &fd, const std::string &path, size_t limit);

// Reads up to len bytes at offset; throws on a failed read. Returns the count read.
size_t read_at(const Fd &fd, const std::string &path, uint64_t offset, void *buf, size_t len);

// Refuses an output path that is there already unless replace, and always one that is not a
// regular file (tools/output-file), as AtomicFile does: for outputs judged together before
// any of them is made.
void refuse_existing(const std::string &path, bool replace);

// The last path component: "dir/store.vsm" gives "store.vsm".
std::string base_name(const std::string &path);

// An output file written beside its target under a temporary name and renamed into place
// by commit(), so a failed run leaves the target as it was (the tools' one output file, with
// its errors as ToolError). Made before the work (and a password) is spent, it refuses a
// target as refuse_existing does; the temporary file is created with the given mode (less the
// umask) and removed when the object dies uncommitted.
class AtomicFile {
  public:
    AtomicFile(const std::string &target, mode_t mode, bool replace);

    void write(const void *data, size_t len);
    void write(const std::string &text) { write(text.data(), text.size()); }
    // The temporary file, open for reading and writing, to check what was written.
    const Fd &fd() const { return file_.fd(); }
    const std::string &temp_path() const { return file_.temp_path(); }
    // Makes the content durable and moves it to the target. Without replace, an existing
    // target is an error ("exists already (use --force to replace it)") and is left alone; a
    // target that is not a regular file always is.
    void commit();
    // Removes the committed target again (when a later step of the same run fails).
    void undo_commit() { file_.undo_commit(); }

  private:
    tools::OutputFile file_;
};

} // namespace smtool
