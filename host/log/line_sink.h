// Where a stream of finished lines goes: a file, a fallback stream (standard error for the
// log, nowhere for the trace), and in tests a copy kept in memory.
//
// Lines are gathered and handed to the kernel in one write when flush() is called, which
// launcher-sim does whenever its loop is about to wait and at the end of the run, or when
// they pass kPendingMax bytes. A download logs a line for every 2 KiB chunk: a write of its
// own for each, or the C library's lock and copy for each, would be most of the host's cost
// of the line. A run killed outright (SIGKILL) loses at most the lines of the stretch of work
// it was killed in, never a line written before its loop last waited; SIGINT and SIGTERM end
// the run, and with it every output, whole.
#pragma once

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace host {

class LineSink {
  public:
    explicit LineSink(FILE *fallback) : fallback_(fallback) {}
    LineSink(const LineSink &) = delete;
    LineSink &operator=(const LineSink &) = delete;
    ~LineSink();

    // Lines go to this file (a regular file, emptied, or a new one) instead of the fallback;
    // false with *error when it cannot be opened or is not a regular file (a FIFO, a device:
    // refused without blocking and untouched). what names the file in the error ("log",
    // "trace").
    bool open_file(const std::string &path, const char *what, std::string *error);
    // Lines without a file go nowhere: the fallback stream no longer gets them.
    void drop_fallback() { fallback_ = nullptr; }
    // Lines are kept in memory; the fallback stream no longer gets them (tests).
    void keep_in_memory() {
        keep_ = true;
        fallback_ = nullptr;
    }

    // Whether a line written now goes anywhere: a file, the fallback or memory. A line that
    // would go nowhere need not be made.
    bool wanted() const { return file_ != nullptr || fallback_ != nullptr || keep_; }
    void write(std::string_view line) {
        // The common case, a line for the file or the fallback that fits what is gathered,
        // inline: a download writes one for every chunk.
        if (!keep_ && pending_ != nullptr && (file_ != nullptr || fallback_ != nullptr) &&
            line.size() <= kPendingMax - pending_size_) {
            std::memcpy(pending_.get() + pending_size_, line.data(), line.size());
            pending_size_ += line.size();
            return;
        }
        write_slow(line);
    }
    const std::vector<std::string> &lines() const { return lines_; }
    void clear() { lines_.clear(); }
    // Hands every line gathered so far to the file or the fallback stream.
    void flush();

    static constexpr size_t kPendingMax = 64 * 1024;

  private:
    void write_slow(std::string_view line);

    FILE *file_ = nullptr;
    FILE *fallback_;
    bool keep_ = false;
    // Lines not yet handed on: a plain buffer, filled by a copy per line.
    std::unique_ptr<char[]> pending_;
    size_t pending_size_ = 0;
    std::vector<std::string> lines_;
};

} // namespace host
