// The launcher's entry run on the test host, on a phone whose card has the mre folder where
// the launcher keeps its records: the files there read and written by name. For the tests of
// the records it writes (the version record, the crash mark).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/drive_folders.h"
#include "support/test_host.h"

namespace test {

class LauncherOnCard : public ::testing::Test {
  protected:
    LauncherOnCard() : host(folders.profile()) {
        std::filesystem::create_directories(folders.card / "mre");
        host.start();
    }

    // The bytes of the file of that name in the card's mre folder, or nullopt.
    std::optional<std::string> card(const char *name) const {
        return DriveFolders::read(folders.card / "mre" / name);
    }
    void put(const char *name, const std::string &bytes) {
        DriveFolders::write(folders.card / "mre" / name, bytes);
    }

    DriveFolders folders;
    TestHost host; // which fails the test when it left a file open
};

} // namespace test
