// What the files on a drive take, for a drive that is smaller than its folder's file system.
#pragma once

#include <cstdint>
#include <filesystem>

namespace host::fs {

// Bytes the regular files beneath a drive's folder take; symlinks and the rest count nothing.
// It walks the whole folder: asked only for a drive with a size of its own.
uint64_t bytes_on_drive(const std::filesystem::path &folder);

} // namespace host::fs
