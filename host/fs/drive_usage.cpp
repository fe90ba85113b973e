/*
 * Adds up file sizes in one recursive walk that doesn't enter symlinked folders; an error of the
 * walk itself ends it with the sum so far.
 */
#include "fs/drive_usage.h"

namespace host::fs {

uint64_t bytes_on_drive(const std::filesystem::path &folder) {
    namespace sfs = std::filesystem;
    std::error_code ec;
    uint64_t total = 0;
    for (sfs::recursive_directory_iterator
             it(folder, sfs::directory_options::skip_permission_denied, ec),
         end;
         !ec && it != end; it.increment(ec)) {
        std::error_code size_ec;
        if (it->symlink_status(size_ec).type() == sfs::file_type::regular) {
            uint64_t size = it->file_size(size_ec);
            // A failed file_size returns the largest value, which would wreck the sum, so a file
            // that vanished meanwhile adds 0.
            total += size_ec ? 0 : size;
        }
    }
    return total;
}

} // namespace host::fs
