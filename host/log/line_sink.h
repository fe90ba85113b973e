// Where a stream of finished lines goes: a file, a fallback stream (standard error for the
// log, nowhere for the trace), and in tests a copy kept in memory.
#pragma once

#include <cstdio>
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

    // Lines go to this file (created anew) instead of the fallback; false with *error when it
    // cannot be opened. what names the file in the error ("log", "trace").
    bool open_file(const std::string &path, const char *what, std::string *error);
    // Lines are kept in memory; the fallback stream no longer gets them (tests).
    void keep_in_memory() {
        keep_ = true;
        fallback_ = nullptr;
    }

    // Whether a line written now goes anywhere: a file, the fallback or memory. A line that
    // would go nowhere need not be made.
    bool wanted() const { return file_ != nullptr || fallback_ != nullptr || keep_; }
    void write(std::string_view line);
    const std::vector<std::string> &lines() const { return lines_; }
    void clear() { lines_.clear(); }
    void flush();

  private:
    FILE *file_ = nullptr;
    FILE *fallback_;
    bool keep_ = false;
    std::vector<std::string> lines_;
};

} // namespace host
