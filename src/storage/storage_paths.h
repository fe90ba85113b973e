// Where the launcher's files lie: one drive, everything under its "mre" directory. The drive
// and the paths are fixed at their first use and kept for the whole run.
#pragma once

#include <stdint.h>

#include "common/launcher_limits.h"
#include "storage/storage_drive.h"

// A path on the drive in its caller's buffer: no other call changes it.
struct StoragePath {
    char text[STORAGE_PATH_SIZE];
};

// Which build directory the paths use: "X:\mre\vesk(hash of build_name)" when unify_res is
// non-zero, otherwise "X:\mre" (also before any call). Told once at start, before the first
// path is asked for; build_name is read when that first path is made and must stay valid
// until then. Once the directory is made, a later call moves nothing.
void storage_set_build(int32_t unify_res, const char *build_name);

// The path of name in the build directory ("X:\mre", or "X:\mre\vesk(hash)" when storage
// was told to use a directory per build), written into *path: path->text, the empty text
// while there is no drive.
const char *get_build_path(const char *name, StoragePath *path);
// The store module's path, "vesksm.vsm" in the build directory, written into *path.
const char *get_module_path(StoragePath *path);
// "X:\mre\vesksm.tmp", the module while it downloads; stable for the run.
const char *get_temp_path(void);
// "X:\mre\common\vesksm.vsm", the common module; stable for the run.
const char *get_common_module_path(void);

// The hash that names a build's directory.
uint32_t build_hash(const char *text);

// Creates every directory on a file path, left to right, past the "X:\" prefix; the file
// name itself is not created. Results of vm_file_mkdir are ignored. Null does nothing.
void make_parent_dirs(const char *path);

// For tests only, at the end of a run: frees the build directory with vm_free; no build
// directory and no path is fixed then, as at program start (the drive is storage_drive.h's).
void storage_reset(void);

// Creates the mre directory (logged), then the directories of the module path and the
// common module path. The result of vm_file_mkdir for the mre directory.
int32_t create_storage_dirs(void);
