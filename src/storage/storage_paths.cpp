#include "storage/storage_paths.h"

#include <string.h>

#include "common/dup_string.h"
#include "common/launcher_limits.h"
#include "common/wide_path.h"
#include "log/text_format.h"
#include "log/vm_log.h"
#include "platform/vm_platform.h"

namespace {

// What the paths keep; each is fixed at its first use and kept for the whole run.
struct KeptPaths {
    int32_t unify_res;      // as told by storage_set_build
    const char *build_name; // the caller's text, read when the build directory is made
    char *build_dir;        // made at the first path that has a drive
    char temp_path[STORAGE_TEMP_PATH_SIZE];
    char common_path[STORAGE_COMMON_PATH_SIZE];
};
constexpr KeptPaths PATHS_AT_START = {};
KeptPaths g_paths = PATHS_AT_START;

// Arithmetic right shift on the bits of a signed word: the sign bit is copied in.
uint32_t shift_right_signed(uint32_t value, unsigned count) {
    uint32_t shifted = value >> count;
    if ((value & 0x80000000u) != 0) {
        shifted |= ~(0xFFFFFFFFu >> count);
    }
    return shifted;
}

// The build directory, made at the first call that has a drive; null while there is none.
const char *build_dir(void) {
    if (g_paths.build_dir != nullptr) {
        return g_paths.build_dir;
    }
    int32_t drive = get_drive();
    if (drive < 0) {
        return nullptr;
    }
    char dir[STORAGE_PATH_SIZE]; // the formatter ends the text
    if (g_paths.unify_res) {
        format_text(dir, sizeof dir, "%c:\\mre\\vesk(%u)", (char)drive,
                    (unsigned)build_hash(g_paths.build_name));
    } else {
        format_text(dir, sizeof dir, "%c:\\mre", (char)drive);
    }
    g_paths.build_dir = dup_string(dir);
    return g_paths.build_dir;
}

// Formats "X:\mre\<rest>" into its buffer once a drive is known; empty before.
const char *fixed_mre_path(char *buffer, size_t size, const char *rest) {
    if (buffer[0] == '\0') {
        int32_t drive = get_drive();
        if (drive >= 0) {
            format_text(buffer, size, "%c:\\mre\\%s", (char)drive, rest);
        }
    }
    return buffer;
}

} // namespace

void storage_reset(void) {
    vm_free(g_paths.build_dir);
    g_paths = PATHS_AT_START;
}

void storage_set_build(int32_t unify_res, const char *build_name) {
    g_paths.unify_res = unify_res != 0 ? 1 : 0;
    g_paths.build_name = build_name;
}

const char *get_build_path(const char *name, StoragePath *path) {
    const char *dir = build_dir();
    path->text[0] = '\0'; // the formatter ends a text it writes
    if (dir != nullptr && name != nullptr) {
        format_text(path->text, sizeof path->text, "%s\\%s", dir, name);
    }
    return path->text;
}

const char *get_module_path(StoragePath *path) {
    return get_build_path("vesksm.vsm", path);
}

const char *get_temp_path(void) {
    return fixed_mre_path(g_paths.temp_path, sizeof g_paths.temp_path, "vesksm.tmp");
}

const char *get_common_module_path(void) {
    return fixed_mre_path(g_paths.common_path, sizeof g_paths.common_path, "common\\vesksm.vsm");
}

uint32_t build_hash(const char *text) {
    uint32_t h = 0xAAAAAAAAu;
    if (text == nullptr) {
        return h;
    }
    size_t length = strlen(text);
    for (size_t i = 0; i < length; ++i) {
        uint32_t c = static_cast<unsigned char>(text[i]);
        if (i % 2 == 0) {
            h ^= (h << 7) ^ (c * shift_right_signed(h, 3));
        } else {
            h ^= ~((h << 11) + (c ^ shift_right_signed(h, 5)));
        }
    }
    return h;
}

void make_parent_dirs(const char *path) {
    // Past the drive prefix "X:\".
    const size_t prefix = 3;
    if (path == nullptr || strlen(path) <= prefix) {
        return;
    }
    // Each "\" past the prefix ends a directory to make; a loop rather than strchr, which
    // would add 200 bytes of the C library on the phone.
    for (const char *slash = path + prefix; *slash != '\0'; ++slash) {
        if (*slash != '\\') {
            continue;
        }
        char dir[STORAGE_PATH_SIZE] = {};
        size_t length = static_cast<size_t>(slash - path);
        if (length >= sizeof dir) {
            length = sizeof dir - 1;
        }
        memcpy(dir, path, length);
        WidePath<STORAGE_MKDIR_UCS2_BYTES, STORAGE_MKDIR_UCS2_LIMIT> wide(dir);
        vm_file_mkdir(wide.text);
    }
}

int32_t create_storage_dirs(void) {
    char mre_dir[STORAGE_MRE_DIR_SIZE] = {};
    int32_t drive = get_drive();
    if (drive >= 0) {
        format_text(mre_dir, sizeof mre_dir, "%c:\\mre", (char)drive);
    }
    WidePath<STORAGE_MRE_DIR_UCS2_BYTES> wide(mre_dir);
    int32_t result = vm_file_mkdir(wide.text);
    LOG_INFO("mkdir:%s %d", mre_dir, (int)result);
    StoragePath module;
    make_parent_dirs(get_module_path(&module));
    make_parent_dirs(get_common_module_path());
    return result;
}
