// Files the build puts beside the test binary: the packed sample store module, the module
// fault tests' payloads.
#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/drive_folders.h"

namespace test {

// The bytes of the file of that name beside the test binary; the test fails, and gets "",
// when the build has not made it.
inline std::string built_file(const std::string &name) {
    const std::filesystem::path path =
        std::filesystem::read_symlink("/proc/self/exe").parent_path() / name;
    auto bytes = DriveFolders::read(path);
    EXPECT_TRUE(bytes) << "not built: " << path;
    return bytes.value_or("");
}

} // namespace test
