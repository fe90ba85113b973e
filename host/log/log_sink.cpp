/*
 * Hands each log line to the C stream as it comes, adding no line end, or collects it in a list
 * when only memory is wanted.
 */
#include "log/log_sink.h"

#include <cstring>

namespace host {

LogSink::~LogSink() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

bool LogSink::open_file(const std::string &path, std::string *error) {
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) {
        *error = "cannot write the log file " + path;
        return false;
    }
    return true;
}

void LogSink::write(const char *line) {
    if (line == nullptr) {
        return;
    }
    // Memory is tested first, so even an open file gets no lines in this mode.
    if (memory_only_) {
        lines_.emplace_back(line);
        return;
    }
    std::fwrite(line, 1, std::strlen(line), file_ != nullptr ? file_ : stderr);
}

void LogSink::flush() {
    std::fflush(file_ != nullptr ? file_ : stderr);
}

} // namespace host
