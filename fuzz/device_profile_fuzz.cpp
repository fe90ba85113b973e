// The device profile on arbitrary bytes, read both ways a user gives it: as a profile file
// (--profile) and, line by line, as --set KEY=VALUE settings. Nothing may crash or throw out
// of the reader, a refusal says why, and whatever was taken stays in range.
// Run: device-profile-fuzz -dict=fuzz/device_profile.dict fuzz/corpus/device_profile
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "device/profile.h"

namespace {

// The profile file lives in memory, so a run leaves nothing on disk; the reader opens it by
// its /proc path like any other file.
struct MemoryFile {
    int fd = memfd_create("device-profile", 0);
    std::string path = "/proc/self/fd/" + std::to_string(fd);
};

void write_whole(const MemoryFile &file, const uint8_t *data, size_t size) {
    if (file.fd < 0 || ftruncate(file.fd, 0) != 0) {
        std::abort();
    }
    size_t done = 0;
    while (done < size) {
        ssize_t n = pwrite(file.fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0) {
            std::abort();
        }
        done += static_cast<size_t>(n);
    }
}

// A refusal names what was wrong. It is not yet always one line: the reader passes toml++'s
// description and the file's own key names on as they are, line ends and control bytes
// included (seeds bad_boolean and quoted_key_newline), so only that it says something is
// checked here until the reader escapes them.
void check_refusal(const std::string &error) {
    if (error.empty()) {
        std::abort();
    }
}

// The ranges the reader promises for what it accepts.
void check_taken(const host::Profile &p) {
    if (p.screen_width < 16 || p.screen_width > 2048 || p.screen_height < 16 ||
        p.screen_height > 2048 ||
        (p.storage_commit != "fdatasync" && p.storage_commit != "flush") ||
        p.storage_free_c.value_or(0) < 0 || p.storage_free_e.value_or(0) < 0) {
        std::abort();
    }
    for (const auto &[id, text] : p.host_strings) {
        if (id < 0) {
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const MemoryFile file;
    write_whole(file, data, size);
    host::Profile profile;
    std::string error;
    if (host::load_profile_file(file.path, profile, &error)) {
        check_taken(profile);
    } else {
        check_refusal(error);
    }

    // The same bytes as settings, one a line, applied over what the file gave.
    std::string_view text(reinterpret_cast<const char *>(data), size);
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        error.clear();
        if (host::apply_profile_setting(line, profile, &error)) {
            check_taken(profile);
        } else {
            check_refusal(error);
        }
    }
    return 0;
}
