#include "log/trace.h"

namespace host {

Trace::~Trace() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

bool Trace::open_file(const std::string &path, std::string *error) {
    file_ = std::fopen(path.c_str(), "w");
    if (file_ == nullptr) {
        *error = "cannot write the trace file " + path;
        return false;
    }
    return true;
}

void Trace::emit(nlohmann::json event) {
    nlohmann::json line = {{"tick", tick_ ? tick_() : 0}};
    line.update(event);
    if (file_ != nullptr) {
        std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        text += '\n';
        std::fwrite(text.data(), 1, text.size(), file_);
    }
    if (keep_) {
        events_.push_back(std::move(line));
    }
}

void Trace::flush() {
    if (file_ != nullptr) {
        std::fflush(file_);
    }
}

} // namespace host
