/*
 * Gathers log lines in one memory block and writes them out in bulk, to the opened file or else to
 * the fallback stream. Lines can also be kept in a list, whether or not there is a stream. The
 * destructor flushes what is pending and closes the file, but leaves the fallback open.
 */
#include "log/line_sink.h"

#include <cerrno>
#include <cstring>

#include "base/posix_io.h"

namespace host {

LineSink::~LineSink() {
    flush();
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

bool LineSink::open_file(const std::string &path, const char *what, std::string *error) {
    std::string why;
    UniqueFd fd = open_output_file(path, &why);
    file_ = fd.valid() ? ::fdopen(fd.get(), "wb") : nullptr;
    if (file_ == nullptr) {
        *error = std::string("cannot write the ") + what + " file " + path + ": " +
                 (fd.valid() ? std::strerror(errno) : why);
        return false;
    }
    fd.release(); // the stream owns it now
    // The lines are gathered here: the stream adds no buffer of its own.
    std::setvbuf(file_, nullptr, _IONBF, 0);
    return true;
}

void LineSink::write_slow(std::string_view line) {
    if (file_ != nullptr || fallback_ != nullptr) {
        // Flushing first keeps the lines in order, even when an oversized one then bypasses the
        // block. A line of exactly kPendingMax bytes still fits, as the block is then empty.
        if (pending_size_ + line.size() > kPendingMax) {
            flush();
        }
        if (line.size() > kPendingMax) {
            std::fwrite(line.data(), 1, line.size(), file_ != nullptr ? file_ : fallback_);
        } else {
            // Allocated at the first line that needs it and left uninitialised, since flush reads
            // only the pending_size_ bytes copied in.
            if (pending_ == nullptr) {
                pending_ = std::make_unique_for_overwrite<char[]>(kPendingMax);
            }
            std::memcpy(pending_.get() + pending_size_, line.data(), line.size());
            pending_size_ += line.size();
        }
    }
    if (keep_) {
        lines_.emplace_back(line);
    }
}

void LineSink::flush() {
    FILE *out = file_ != nullptr ? file_ : fallback_;
    if (out == nullptr || pending_size_ == 0) {
        return;
    }
    std::fwrite(pending_.get(), 1, pending_size_, out);
    std::fflush(out);
    pending_size_ = 0;
}

} // namespace host
