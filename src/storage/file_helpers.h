// Small file operations on narrow drive paths.
#pragma once

#include <stdint.h>

#include "common/launcher_limits.h"
#include "common/wide_path.h"

// A drive path in the UCS-2 form that the platform's file service takes.
using WideStoragePath = WidePath<STORAGE_PATH_UCS2_BYTES>;

// Creates the file anew with size bytes of data. True when it was opened and written; false
// for a null path or data, a size below 1 (nothing is opened) or a file that cannot be opened.
bool write_file(const char *path, const void *data, int32_t size);

// Whether the file can be opened for reading.
bool file_exists(const char *path);

// Deletes target, then renames source to target: the rename's result, or -1 for a null path.
int32_t replace_file(const char *source, const char *target);

// Deletes the file. A file that is not there is no failure, so the result is not told.
void delete_file(const char *path);
