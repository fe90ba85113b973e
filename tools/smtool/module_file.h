// A module file as the launcher's signature check reads it. The check asks for pieces of a
// few KiB; smtool reads the file from the system in READ_CHUNK pieces ahead of it, and
// keeps the system's reason of a failed read for the error line.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "file_io.h"
#include "module_check/module_signature.h"

namespace smtool {

class ModuleFile {
  public:
    // fd stays open and owned by the caller while this object lives.
    ModuleFile(const Fd &fd, std::string path);
    ModuleFile(const ModuleFile &) = delete;
    ModuleFile &operator=(const ModuleFile &) = delete;

    const std::string &path() const { return path_; }
    uint64_t size() const { return size_; }

    // The block at the end, parsed; nothing cryptographic is checked.
    ModuleSigResult read_block(ModuleSignature *sig);
    // The whole check against a public key text, as the launcher makes it.
    ModuleSigResult verify(const std::string &key_text, ModuleSignature *sig);
    // The result as a text, with the system's reason after a failed read.
    std::string reason(ModuleSigResult result) const;

  private:
    static int32_t read(void *ctx, uint32_t offset, uint8_t *buf, uint32_t len);

    const Fd &fd_;
    std::string path_;
    uint64_t size_;
    ModuleReader reader_;
    std::vector<uint8_t> window_; // the file's bytes from window_start_
    uint64_t window_start_ = 0;
    int read_errno_ = 0;
};

// A signature block on the heap: it holds the whole text and is too large for the stack.
std::unique_ptr<ModuleSignature> new_signature();

} // namespace smtool
