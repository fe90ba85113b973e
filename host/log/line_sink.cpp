#include "log/line_sink.h"

#include <cerrno>
#include <cstring>

namespace host {

LineSink::~LineSink() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

bool LineSink::open_file(const std::string &path, const char *what, std::string *error) {
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) {
        *error =
            std::string("cannot write the ") + what + " file " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void LineSink::write(std::string_view line) {
    if (FILE *out = file_ != nullptr ? file_ : fallback_) {
        std::fwrite(line.data(), 1, line.size(), out);
    }
    if (keep_) {
        lines_.emplace_back(line);
    }
}

void LineSink::flush() {
    if (FILE *out = file_ != nullptr ? file_ : fallback_) {
        std::fflush(out);
    }
}

} // namespace host
