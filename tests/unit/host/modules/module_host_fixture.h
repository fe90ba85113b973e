// The host's shared modules in a unit test: drive folders, a host on a manual clock with the
// real sample store module on the card, and the launcher's way to a load (the file read
// through the file service, then loaded), the entries called as the launcher calls them.
#pragma once

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "module/store_module.h"
#include "modules/module_file.h"
#include "modules/module_loader.h"
#include "platform/vm_platform.h"
#include "support/built_files.h"
#include "support/drive_folders.h"
#include "support/test_host.h"
#include "support/ucs2.h"

namespace test {

inline constexpr char kModule[] = "E:\\mre\\vesksm.vsm";

// A host module file of the given payload bytes, with the store module's tag.
inline std::string module_file_of(const std::string &payload) {
    auto file = host::modules::build_module_file(
        {{host::modules::kStoreModuleTag, host::modules::tag_integer(1)}},
        {reinterpret_cast<const uint8_t *>(payload.data()), payload.size()});
    return std::string(file.begin(), file.end());
}

inline std::string sample_bytes() {
    return built_file("sample-store.hsm");
}

inline host::Profile with(host::Profile profile,
                          const std::function<void(host::Profile &)> &change) {
    change(profile);
    return profile;
}

class ModuleHostTest : public ::testing::Test {
  protected:
    explicit ModuleHostTest(const std::function<void(host::Profile &)> &change =
                                [](host::Profile &) {})
        : host(with(folders.profile(), change)) {
        host.start();
        install(sample_bytes());
    }

    void install(const std::string &bytes, const std::string &name = "mre/vesksm.vsm") {
        test::DriveFolders::write(folders.card / name, bytes);
    }
    // Reads the whole file through the file service, as the launcher's check does: what the
    // host loads afterwards.
    static std::string read_as_launcher(const char *path) {
        int32_t handle = vm_file_open(wide(path).data(), VM_MODE_READ, 1);
        std::string bytes;
        char chunk[4096];
        uint32_t got = 0;
        while (handle > 0 && vm_file_read(handle, chunk, sizeof chunk, &got) > 0) {
            bytes.append(chunk, got);
        }
        if (handle > 0) {
            vm_file_close(handle);
        }
        return bytes;
    }
    // The launcher's way to a load: the file is read, then loaded.
    static int32_t load(const char *path) {
        read_as_launcher(path);
        return vm_sm_load(path);
    }
    // The text the module's command entry writes now, "" for none.
    static std::string command(int32_t handle) {
        char buffer[SM_COMMAND_BUFFER_SIZE] = {};
        auto entry = reinterpret_cast<vm_sm_command_entry>(vm_sm_get_func_entry(handle, 3));
        EXPECT_NE(entry, nullptr);
        if (entry != nullptr) {
            entry(buffer);
        }
        return buffer;
    }
    static void call(int32_t handle, int32_t index) {
        if (index == 1) {
            reinterpret_cast<vm_sm_start_entry>(vm_sm_get_func_entry(handle, 1))(1);
        } else {
            reinterpret_cast<vm_sm_void_entry>(vm_sm_get_func_entry(handle, index))();
        }
    }
    nlohmann::json last(const std::string &event) {
        auto events = host.events(event);
        return events.empty() ? nlohmann::json() : events.back();
    }

    test::DriveFolders folders;
    test::TestHost host;
};

} // namespace test
