// Where the launcher's log lines go: a file or standard error, byte for byte as formatted.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace host {

class LogSink {
  public:
    LogSink() = default;
    LogSink(const LogSink &) = delete;
    LogSink &operator=(const LogSink &) = delete;
    ~LogSink();

    // Lines go to this file (created anew) instead of standard error.
    bool open_file(const std::string &path, std::string *error);
    // Lines are kept in memory and not written anywhere (tests).
    void keep_in_memory() { memory_only_ = true; }

    void write(const char *line);
    const std::vector<std::string> &lines() const { return lines_; }
    void clear() { lines_.clear(); }
    void flush();

  private:
    FILE *file_ = nullptr;
    bool memory_only_ = false;
    std::vector<std::string> lines_;
};

} // namespace host
