// docs/releasing.md as written: its sh blocks run in order in one shell, in an empty folder
// with the built tools on PATH, against nginx on 127.0.0.1 serving through the guide's own
// nginx snippet. Then launcher-sim, built with the resources the guide made, fetches what the
// guide published, so the URL, the key and the server it describes work together.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_process.h"
#include "support/servers.h"

namespace {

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
        if (line.rfind("```", 0) == 0) {
            if (!inside) {
                blocks.push_back({line.substr(3), number, ""});
            }
            inside = !inside;
        } else if (inside) {
            blocks.back().text += line + "\n";
        }
    }
    EXPECT_FALSE(inside) << "a block is not closed";
    return blocks;
}

std::vector<Block> blocks_in(const std::vector<Block> &blocks, const std::string &language) {
    std::vector<Block> out;
    std::copy_if(blocks.begin(), blocks.end(), std::back_inserter(out),
                 [&](const Block &b) { return b.language == language; });
    return out;
}

std::string replaced(std::string text, const std::string &from, const std::string &to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
    return text;
}

TEST(ReleasingGuide, EveryCommandRunsAsWrittenAndTheLauncherTakesTheRelease) {
    const std::vector<Block> blocks =
        fenced_blocks(itest::read_file(std::string(SOURCE_DIR) + "/docs/releasing.md"));
    const std::vector<Block> shell = blocks_in(blocks, "sh");
    const std::vector<Block> nginx_snippet = blocks_in(blocks, "nginx");
    ASSERT_GE(shell.size(), 6u);
    ASSERT_EQ(nginx_snippet.size(), 1u);

    TempDir dir;
    const std::string work = dir / "work";
    const std::string store_root = dir / "store";
    const std::string launcher_src = dir / "launcher";
    std::filesystem::create_directories(work);
    std::filesystem::create_directories(store_root);
    std::filesystem::create_directories(launcher_src + "/res");
    std::filesystem::copy_file(std::string(SOURCE_DIR) + "/res/cfg", launcher_src + "/res/cfg");
    // The two releases' payloads: the sample module, and the same with padding after it (the
    // host ignores bytes after its payload), so the fix differs from the release.
    const std::string payload = itest::read_file(BIN + "/sample-store.hsm");
    itest::write_file(work + "/store-1.4.hsm", payload);
    itest::write_file(work + "/store-1.4.1.hsm", payload + std::string(64, '\0'));
    const std::string password_file = dir / "store-key.password";
    itest::write_file(password_file, "a passphrase for this test only\n");
    ::chmod(password_file.c_str(), 0600);

    // The guide's snippet in the test server's server block, serving from STORE_ROOT.
    itest::Nginx nginx(dir / "nginx", false,
                       replaced(nginx_snippet[0].text, "/srv/store", store_root));
    const std::string host = "127.0.0.1:" + std::to_string(nginx.port());

    std::string script = "set -euo pipefail\ncd '" + work + "'\nexport PATH='" + BIN +
                         "':\"$PATH\"\nexport STORE_HOST='" + host + "' STORE_ROOT='" + store_root +
                         "' STORE_PASSWORD_FILE='" + password_file + "' LAUNCHER_SRC='" +
                         launcher_src + "'\n";
    for (const Block &block : shell) {
        script += "echo 'releasing.md: the block at line " + std::to_string(block.line) +
                  "' >&2\n" + block.text;
    }
    itest::write_file(dir / "guide.sh", script);
    auto guide = run_process({"/bin/bash", dir / "guide.sh"}, std::chrono::seconds(120));
    ASSERT_EQ(guide.status, 0) << guide.err;

    EXPECT_EQ(itest::read_file(launcher_src + "/res/sm.pub"),
              itest::read_file(work + "/keys/store.pub"));
    auto requests = nginx.requests();
    EXPECT_NE(std::find_if(requests.begin(), requests.end(),
                           [](const std::string &r) {
                               return r.find("|206|bytes=1000-|") != std::string::npos;
                           }),
              requests.end())
        << ::testing::PrintToString(requests);

    // A phone with an empty card and a launcher built from those resources.
    std::filesystem::create_directories(dir / "card");
    itest::write_file(dir / "script", "500 exit\n");
    auto phone = run_process({LAUNCHER_SIM, "--res", launcher_src + "/res", "--drive",
                              "E=" + dir / "card", "--set", "module.script=" + dir / "script",
                              "--set", "storage.commit=\"flush\"", "--log", dir / "log.txt",
                              "--timeout", "20", "--quiet"});
    ASSERT_EQ(phone.status, 0) << phone.err << itest::read_file(dir / "log.txt");
    EXPECT_TRUE(itest::read_file(dir / "card/mre/vesksm.vsm") ==
                itest::read_file(store_root + "/vesksm.vsm"))
        << "the fix, byte for byte";
    EXPECT_EQ(itest::read_file(dir / "card/mre/vesksm.ver").substr(0, 8),
              std::string("SMVR\x0f\0\0\0", 8))
        << "version 15 recorded";
}

} // namespace
