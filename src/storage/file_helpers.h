// Small file operations on narrow drive paths.
#pragma once

#include <stdint.h>

// Creates the file anew with size bytes of data. 1 when it was opened and written, 0 for a
// null path or data, a size below 1 (nothing is opened) or a file that cannot be opened.
int32_t write_file(const char *path, const void *data, int32_t size);

// 1 when the file can be opened for reading, otherwise 0.
int32_t file_exists(const char *path);

// Deletes target, then renames source to target: the rename's result, or -1 for a null path.
int32_t replace_file(const char *source, const char *target);
