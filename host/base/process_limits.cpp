/*
 * Reads the soft limits on descriptors and address space and words them for error lines.
 * soft_limit gives 0 for "no limit known", which the text functions turn into an empty string and
 * descriptors_available into a yes.
 */
#include "base/process_limits.h"

#include <dirent.h>
#include <sys/resource.h>

#include <cerrno>

namespace host {

namespace {

// The soft limit on resource, or 0 for none.
rlim_t soft_limit(int resource) {
    struct rlimit limit {};
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return 0;
    }
    return limit.rlim_cur;
}

// Descriptors open now, counted in /proc/self/fd (less the one that reads it); 0 when it
// cannot be read.
size_t open_descriptors() {
    DIR *dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) {
        return 0;
    }
    size_t count = 0;
    while (const dirent *entry = ::readdir(dir)) {
        // Skips "." and "..". With 0, 1 and 2 open, the folder's own descriptor makes the count 4,
        // and the result is 3.
        count += entry->d_name[0] != '.';
    }
    ::closedir(dir);
    return count > 0 ? count - 1 : 0;
}

} // namespace

std::string descriptor_limit_text() {
    rlim_t limit = soft_limit(RLIMIT_NOFILE);
    return limit == 0 ? "" : "ulimit -n allows " + std::to_string(limit);
}

std::string address_space_limit_text() {
    rlim_t limit = soft_limit(RLIMIT_AS);
    // getrlimit counts bytes and ulimit -v counts KiB: 52428800 becomes 51200.
    return limit == 0 ? "" : "ulimit -v allows " + std::to_string(limit / 1024) + " KiB";
}

bool descriptors_available(size_t count, std::string *error) {
    rlim_t limit = soft_limit(RLIMIT_NOFILE);
    size_t open = open_descriptors();
    // With a limit of 256 and 10 open, 246 more pass and 247 do not. If the open ones cannot be
    // counted, open is 0 and count alone is compared.
    if (limit == 0 || limit >= open + count) {
        return true;
    }
    *error = "too few file descriptors: " + descriptor_limit_text() + ", " + std::to_string(open) +
             " are open and a run needs " + std::to_string(count) +
             " more (raise it with ulimit -n)";
    return false;
}

std::string limit_hint(int error_number) {
    std::string limit;
    if (error_number == EMFILE || error_number == ENFILE) {
        limit = descriptor_limit_text();
    } else if (error_number == ENOMEM || error_number == EAGAIN) {
        // EAGAIN is read as a lack of memory, so pass it from calls such as thread creation, not
        // from a non-blocking read.
        limit = address_space_limit_text();
    }
    return limit.empty() ? "" : "; " + limit;
}

} // namespace host
