#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/posix_io.h"

namespace hsmpack {

namespace {

const size_t READ_CHUNK = 64 * 1024;

std::string reason() {
    return std::strerror(errno);
}

std::string megabytes(uint64_t bytes) {
    return std::to_string(bytes / (1024 * 1024)) + " MiB";
}

} // namespace

bool read_input(const std::string &path, uint64_t size_max, size_t head_max, Input &input,
                std::string &error) {
    host::UniqueFd fd = host::open_without_blocking(AT_FDCWD, path.c_str(), O_RDONLY);
    struct stat st {};
    if (!fd.valid() || fstat(fd.get(), &st) != 0) {
        error = "cannot open " + path + ": " + reason();
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = path + " is " + host::file_kind(st.st_mode) + ", not a regular file";
        return false;
    }
    input.size = static_cast<uint64_t>(st.st_size);
    if (input.size > size_max) {
        error = path + " is " + std::to_string(input.size) +
                " bytes, more than a module's payload may be (" + megabytes(size_max) + ")";
        return false;
    }
    input.head.resize(static_cast<size_t>(std::min<uint64_t>(input.size, head_max)));
    for (size_t done = 0; done < input.head.size();) {
        size_t want = std::min(READ_CHUNK, input.head.size() - done);
        ssize_t n = pread(fd.get(), input.head.data() + done, want, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            error = "cannot read " + path + ": " + reason();
            return false;
        }
        if (n == 0) {
            error = path + " became shorter while it was read";
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace hsmpack
