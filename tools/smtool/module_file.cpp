/*
 * Feeds the launcher's block parser and verifier from an open file through a callback that keeps
 * one window of bytes in memory. The size is fixed at construction, and the errno of a failed read
 * is kept until reason() is asked for the text.
 */
#include "module_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace smtool {

namespace {

// The check reads offsets as a signed 32-bit number, so a module stays below 2 GiB.
const uint64_t MODULE_MAX = 0x7FFFFFFF;

} // namespace

// size_ uses path_, so path_ must stay declared before it. reader_ holds this, so the object must
// not move.
ModuleFile::ModuleFile(const Fd &fd, std::string path)
    : fd_(fd), path_(std::move(path)), size_(file_size(fd, path_)), reader_{this, read} {
    window_.reserve(READ_CHUNK);
}

int32_t ModuleFile::read(void *ctx, uint32_t offset, uint8_t *buf, uint32_t len) {
    ModuleFile *file = static_cast<ModuleFile *>(ctx);
    std::vector<uint8_t> &window = file->window_;
    uint64_t start = file->window_start_;
    // The sum is made in 64 bits, since offset plus len could wrap in 32.
    if (offset < start || uint64_t{offset} + len > start + window.size()) {
        // A new window at offset; the check reads forward, so it serves the next pieces.
        window.resize(std::max<size_t>(READ_CHUNK, len));
        ssize_t n;
        do {
            n = pread(file->fd_.get(), window.data(), window.size(), static_cast<off_t>(offset));
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            file->read_errno_ = errno;
            // Emptied so that no later request is served from a buffer the failed read left
            // behind.
            window.clear();
            return -1;
        }
        window.resize(static_cast<size_t>(n));
        file->window_start_ = start = offset;
    }
    size_t at = static_cast<size_t>(offset - start);
    // Fewer than len bytes come back near the end of the file, and none past it.
    size_t count = std::min<size_t>(len, window.size() - at);
    std::memcpy(buf, window.data() + at, count);
    return static_cast<int32_t>(count);
}

ModuleSigResult ModuleFile::read_block(ModuleSignature *sig) {
    // Tested before the cast, which would cut a larger size down to 32 bits.
    if (size_ > MODULE_MAX) {
        return MODULE_SIG_FILE_TOO_LARGE;
    }
    return module_sig_read_block(&reader_, static_cast<uint32_t>(size_), sig);
}

ModuleSigResult ModuleFile::verify(const std::string &key_text, ModuleSignature *sig) {
    if (size_ > MODULE_MAX) {
        return MODULE_SIG_FILE_TOO_LARGE;
    }
    return module_sig_verify(&reader_, static_cast<uint32_t>(size_), key_text.data(),
                             static_cast<uint32_t>(key_text.size()), sig);
}

std::string ModuleFile::reason(ModuleSigResult result) const {
    std::string text = module_sig_reason(result);
    if (result == MODULE_SIG_READ_FAILED && read_errno_ != 0) {
        text += std::string(": ") + std::strerror(read_errno_);
    }
    return text;
}

std::unique_ptr<ModuleSignature> new_signature() {
    return std::make_unique<ModuleSignature>();
}

} // namespace smtool
