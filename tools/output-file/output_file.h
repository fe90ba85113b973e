// The tools' output files (smtool's keys, signed and extracted modules, hsmpack's module
// files). An output path is written only when nothing is there or a regular file is: a FIFO,
// a device, a folder, a socket or a symbolic link at the path is refused, with or without
// --force, and left as it is. The bytes go to a temporary file in the same folder, which is
// made durable and renamed over the target, so a failed write leaves the old file whole and a
// reader never sees half a file. Every error is one line naming the path and the reason.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "base/posix_io.h"

namespace tools {

// Why path cannot be written now: "" when nothing is at the path, or a regular file is and
// replace is set; otherwise the one line to show ("X exists already (use --force to replace
// it)", "X is a FIFO, not a regular file: ..."). OutputFile checks it when it is opened, which
// a tool does before it spends its work, and again when the output is committed.
std::string output_refusal(const std::string &path, bool replace);

// One output file on its way to its target.
class OutputFile {
  public:
    OutputFile() = default;
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;
    // Removes the temporary file unless it was committed.
    ~OutputFile();

    // Makes the temporary file beside target, open for reading and writing, with mode less
    // the umask, once output_refusal(target, replace) finds nothing against it. false with
    // error.
    bool open(const std::string &target, mode_t mode, bool replace, std::string &error);
    bool write(const void *data, size_t len, std::string &error);
    // Makes the content durable and moves it to the target (refused as output_refusal says,
    // the target then left as it was). false with error; the temporary file is gone then.
    bool commit(std::string &error);
    // Removes the committed target again (a later step of the same run failed).
    void undo_commit();

    // The temporary file, to read back what was written before the commit.
    const host::UniqueFd &fd() const { return fd_; }
    const std::string &temp_path() const { return temp_path_; }

  private:
    void discard();

    std::string target_;
    std::string temp_path_;
    host::UniqueFd fd_;
    bool replace_ = false;
    bool committed_ = false;
};

} // namespace tools
