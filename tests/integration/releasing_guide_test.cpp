// docs/releasing.md as written: its sh blocks run in order in one shell, in an empty folder
// with the built tools on PATH and nginx started by the guide itself from the project's
// template on 127.0.0.1. The guide builds launcher-sim from this source tree with its own key
// and URL (no tracked file changes), sees a phone take the release, moves it to the next
// release through the common module, signs with the backup key, and builds without a leaked
// key; what the phones ended with is checked here once more.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/run_process.h"
#include "support/servers.h"

namespace releasing_guide_test {

using itest::run_process;
using itest::TempDir;

using itest::BIN;

struct Block {
    std::string language; // the word after the opening fence
    int line = 0;         // of the opening fence, from 1
    std::string text;
};

std::vector<Block> fenced_blocks(const std::string &markdown) {
    std::vector<Block> blocks;
    std::istringstream in(markdown);
    bool inside = false;
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        // A fence may be indented, inside a list item.
        const size_t start = line.find_first_not_of(' ');
        const std::string fence = start == std::string::npos ? "" : line.substr(start);
        if (fence.rfind("```", 0) == 0) {
            if (!inside) {
                blocks.push_back({fence.substr(3), number, ""});
            }
            inside = !inside;
        } else if (inside) {
            blocks.back().text += line + "\n";
        }
    }
    EXPECT_FALSE(inside) << "a block is not closed";
    return blocks;
}

nlohmann::json summary(const std::string &path) {
    return nlohmann::json::parse(itest::read_file(path));
}

// The files of res/ as they stand, to see that the guide changed none of them.
std::vector<std::pair<std::string, std::string>> shipped_resources() {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto &entry :
         std::filesystem::directory_iterator(std::string(SOURCE_DIR) + "/res")) {
        files.emplace_back(entry.path().filename(), itest::read_file(entry.path()));
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST(ReleasingGuide, EveryCommandRunsAsWrittenAndThePhonesTakeEachRelease) {
    std::vector<Block> shell;
    for (const Block &block :
         fenced_blocks(itest::read_file(std::string(SOURCE_DIR) + "/docs/releasing.md"))) {
        if (block.language == "sh") {
            shell.push_back(block);
        }
    }
    ASSERT_GE(shell.size(), 12u);
    const auto resources_before = shipped_resources();

    TempDir dir;
    // nginx's workers, started by root, read the served folder as another user.
    ::chmod(dir.path().c_str(), 0755);
    const std::string work = dir / "work";
    const std::string store_root = dir / "store";
    const std::string nginx_dir = dir / "nginx";
    std::filesystem::create_directories(work);
    // The releases' payloads: the sample module, and the same with padding after it (the
    // host ignores bytes after its payload), so each release differs from the one before.
    const std::string payload = itest::read_file(BIN + "/sample-store.hsm");
    itest::write_file(work + "/store-1.4.hsm", payload);
    itest::write_file(work + "/store-1.4.1.hsm", payload + std::string(64, '\0'));
    itest::write_file(work + "/store-1.5.hsm", payload + std::string(128, '\0'));
    for (const char *name : {"store-key.password", "backup-key.password"}) {
        itest::write_file(dir / name, std::string("a passphrase for this test only: ") + name);
        ::chmod((dir / name).c_str(), 0600);
    }
    const std::string listen = "127.0.0.1:" + std::to_string(itest::free_port());

    // The guide's variables for this machine; nginx, which the guide starts, is stopped
    // whatever happens.
    std::string script =
        "set -euo pipefail\ncd '" + work + "'\nexport PATH='" + BIN +
        "':/usr/sbin:/sbin:\"$PATH\"\nexport CMAKE_BUILD_PARALLEL_LEVEL=4\n" +
        // The payloads of a sanitized build are instrumented: the launcher-sim that the guide
        // builds and loads them into is too.
        (LAUNCHER_SANITIZED ? "export CXXFLAGS='-fsanitize=address,undefined' "
                              "CFLAGS='-fsanitize=address,undefined' "
                              "LDFLAGS='-fsanitize=address,undefined'\n"
                            : "") +
        "export STORE_HOST='" + listen + "' STORE_LISTEN='" + listen + "' STORE_ROOT='" +
        store_root + "' STORE_NGINX_DIR='" + nginx_dir + "' STORE_PASSWORD_FILE='" +
        dir / "store-key.password" + "' BACKUP_PASSWORD_FILE='" + dir / "backup-key.password" +
        "' LAUNCHER_SRC='" + SOURCE_DIR + "' LAUNCHER_BUILD='" + dir / "launcher-build" +
        "'\n"
        "stop_nginx() {\n"
        "  [ -f \"$STORE_NGINX_DIR/nginx.pid\" ] || return 0\n"
        "  local pid; pid=$(cat \"$STORE_NGINX_DIR/nginx.pid\")\n"
        "  kill \"$pid\" 2>/dev/null || return 0\n"
        "  for _ in $(seq 50); do kill -0 \"$pid\" 2>/dev/null || return 0; sleep 0.1; done\n"
        "}\n"
        "trap stop_nginx EXIT\n";
    for (const Block &block : shell) {
        script += "echo 'releasing.md: the block at line " + std::to_string(block.line) +
                  "' >&2\n" + block.text;
    }
    itest::write_file(dir / "guide.sh", script);
    auto guide = run_process({"/bin/bash", dir / "guide.sh"}, std::chrono::seconds(240));
    ASSERT_EQ(guide.status, 0) << guide.err << itest::read_file(nginx_dir + "/error.log");

    EXPECT_TRUE(shipped_resources() == resources_before) << "the guide changed res/";
    EXPECT_FALSE(std::filesystem::exists(nginx_dir + "/nginx.pid")) << "nginx was not stopped";
    const std::string access = itest::read_file(nginx_dir + "/access.log");
    EXPECT_NE(access.find("\"GET /vesk/ASInit HTTP/1.1\" 206 "), std::string::npos) << access;
    EXPECT_NE(access.find("\"GET /vesk/ASInit?Building=target_zun&imsi="), std::string::npos)
        << "a phone asked with the URL built in: " << access;

    // Each phone downloaded what it installed, or installed the common module without a
    // download, and the last build refused the leaked key's module before it downloaded.
    auto first = summary(work + "/phone/first.json");
    EXPECT_EQ(first["store_module"]["loads"], 1) << first.dump();
    EXPECT_GT(first["network"]["bytes_received"], 0) << first.dump();
    auto second = summary(work + "/phone/second.json");
    EXPECT_EQ(second["network"]["requests"], 0) << "the next release came through the common "
                                                   "module: "
                                                << second.dump();
    auto backup = summary(work + "/phone/third.json");
    EXPECT_EQ(backup["store_module"]["loads_refused"], 0)
        << "the backup key's release is taken: " << backup.dump();
    auto third = summary(work + "/third-phone/first.json");
    EXPECT_EQ(third["store_module"]["loads_refused"], 1) << third.dump();
    EXPECT_EQ(third["module_refused"]["reason"], "key id does not match") << third.dump();
    const std::string trusted = third["module_refused"]["sm_pub"];
    EXPECT_EQ(std::count(trusted.begin(), trusted.end(), ','), 1) << "two keys: " << trusted;
    EXPECT_EQ(trusted.find(third["module_refused"]["signed_by"].get<std::string>()),
              std::string::npos)
        << "the leaked key is gone: " << third.dump();
}

} // namespace releasing_guide_test
