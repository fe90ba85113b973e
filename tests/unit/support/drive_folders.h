// Folders for one test: drive E (the card), drive C (the phone) and a resource override
// folder, under the system's temporary folder and removed afterwards.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "device/profile.h"

namespace test {

class DriveFolders {
  public:
    DriveFolders()
        : root(std::filesystem::temp_directory_path() /
               ("launcher-" + std::to_string(::getpid()) + "-" + folder_name())),
          card(root / "card"), phone(root / "phone"), res(root / "res") {
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(card);
        std::filesystem::create_directories(phone);
        std::filesystem::create_directories(res);
    }
    ~DriveFolders() { std::filesystem::remove_all(root); }
    DriveFolders(const DriveFolders &) = delete;
    DriveFolders &operator=(const DriveFolders &) = delete;

    // A phone with both drives and the card inserted.
    host::Profile profile() const {
        host::Profile profile;
        profile.drive_e = card.string();
        profile.drive_c = phone.string();
        return profile;
    }

    // The bytes of a file, or nullopt when there is none.
    static std::optional<std::string> read(const std::filesystem::path &path) {
        if (!std::filesystem::is_regular_file(path)) {
            return std::nullopt;
        }
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    static void write(const std::filesystem::path &path, const std::string &bytes) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }

    // The current test's name as one folder name: a parameterised test's "Case/Param" would
    // make two levels, of which only the inner one was removed.
    static std::string folder_name() {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char &c : name) {
            if (c == '/') {
                c = '-';
            }
        }
        return name;
    }

    const std::filesystem::path root;
    const std::filesystem::path card;
    const std::filesystem::path phone;
    const std::filesystem::path res;
};

} // namespace test
