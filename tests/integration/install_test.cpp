// cmake --install into a prefix of the test's own: the programs, the sample module, the docs
// and the module author's kit land where a user looks for them, and work from there alone: the
// installed sample runs, the template module is built out of the tree with the installed
// package (and with pkg-config), packed, signed, served and run to its exit, and every link
// in the installed docs leads to an installed file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include <nlohmann/json.hpp>

#include "support/run_process.h"
#include "support/servers.h"
#include "support/trusting_launcher.h"

namespace install_test {

using itest::run_process;
using itest::TempDir;

// The prefix, installed once for every test of the file.
class Install : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        auto install = run_process({CMAKE_PROGRAM, "--install", BUILD_DIR, "--prefix", prefix()});
        ASSERT_EQ(install.status, 0) << install.out << install.err;
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string prefix() { return *dir_ / "prefix"; }
    static std::string bin(const std::string &tool) { return prefix() + "/bin/" + tool; }
    static std::string doc() { return prefix() + "/share/doc/store_launcher"; }

    // A key of the installed smtool, and a launcher resource folder that trusts it and
    // downloads from url.
    void trust_a_key(const std::string &url) {
        ASSERT_TRUE(itest::make_trusting_launcher(bin("smtool"), dir.path(), url));
    }

    static TempDir *dir_;
    TempDir dir;
};

TempDir *Install::dir_ = nullptr;

TEST_F(Install, ThePrefixHoldsToolsThatRunAStoreModuleOnTheirOwn) {
    for (const char *file :
         {"bin/launcher-sim", "bin/smtool", "bin/hsmpack", "share/store_launcher/sample-store.hsm",
          "share/store_launcher/demo.script", "share/doc/store_launcher/README.md",
          "share/doc/store_launcher/docs/releasing.md"}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(prefix() + "/" + file)) << file;
    }
    for (const char *tool : {"launcher-sim", "smtool", "hsmpack"}) {
        auto version = run_process({bin(tool), "--version"});
        EXPECT_EQ(version.status, 0) << tool << ": " << version.err;
        EXPECT_EQ(version.out.rfind(std::string(tool) + " ", 0), 0u) << version.out;
    }

    // The installed sample module, signed with a key of the installed smtool, on a card of the
    // installed launcher-sim: it is checked, loaded and started, and asks the launcher to exit.
    const std::string module = prefix() + "/share/store_launcher/sample-store.hsm";
    std::filesystem::create_directories(dir / "card/mre");
    auto shown = run_process({bin("hsmpack"), "show", module});
    EXPECT_EQ(shown.status, 0) << shown.err;
    trust_a_key("http://127.0.0.1:9/ASInit");
    auto sign = run_process({bin("smtool"), "sign", "--key", dir / "key.key", "--in", module,
                             "--release", "1", "--out", dir / "card/mre/vesksm.vsm"});
    ASSERT_EQ(sign.status, 0) << sign.err;
    itest::write_file(dir / "script", "300 exit\n");
    auto run =
        run_process({bin("launcher-sim"), "--drive", "E=" + dir / "card", "--res", dir / "res",
                     "--set", "module.script=" + dir / "script", "--log", dir / "log.txt",
                     "--summary-json", dir / "summary.json", "--timeout", "20", "--quiet"});
    ASSERT_EQ(run.status, 0) << run.err;
    auto summary = nlohmann::json::parse(itest::read_file(dir / "summary.json"));
    EXPECT_EQ(summary["store_module"]["starts"], 1);
    EXPECT_EQ(summary["end"]["reason"], "exit_app");
}

// What a module author does with the kit alone: the template copied out of the prefix, built
// with find_package(StoreModule) and packed by the installed hsmpack, signed, served as a
// module author first serves one (Python's http.server), downloaded by a phone with an empty
// card, and run until OK asks it to exit.
TEST_F(Install, TheTemplateModuleBuildsFromThePrefixAndRunsToItsExit) {
    const std::string source = dir / "template";
    std::filesystem::copy(doc() + "/examples/template-module", source);
    auto configure = run_process({CMAKE_PROGRAM, "-S", source, "-B", dir / "build", "-G", "Ninja",
                                  "-DCMAKE_PREFIX_PATH=" + prefix(),
                                  "-DCMAKE_C_FLAGS=-std=c99 -pedantic -Wall -Wextra -Werror"},
                                 std::chrono::seconds(120));
    ASSERT_EQ(configure.status, 0) << configure.out << configure.err;
    auto build = run_process({CMAKE_PROGRAM, "--build", dir / "build"}, std::chrono::seconds(120));
    ASSERT_EQ(build.status, 0) << build.out << build.err;
    const std::string packed = dir / "build/template-module.hsm";
    ASSERT_TRUE(std::filesystem::is_regular_file(packed)) << build.out;

    itest::StaticFileServer server(itest::StaticFileServer::Program::python_http_server,
                                   dir / "served");
    trust_a_key(server.url("vesksm.vsm?v=1"));
    auto sign = run_process({bin("smtool"), "sign", "--key", dir / "key.key", "--in", packed,
                             "--release", "1", "--out", dir / "vesksm.vsm"});
    ASSERT_EQ(sign.status, 0) << sign.err;
    server.serve("vesksm.vsm", itest::read_file(dir / "vesksm.vsm"));
    std::filesystem::create_directories(dir / "card");
    // OK, now and then: the launcher ignores it until the module runs and takes the keys.
    auto run =
        run_process({bin("launcher-sim"), "--drive", "E=" + dir / "card", "--res", dir / "res",
                     "--set", "time.speed=10", "--at", "3000:key-down:-5", "--at",
                     "6000:key-down:-5", "--at", "9000:key-down:-5", "--log", dir / "log.txt",
                     "--summary-json", dir / "summary.json", "--timeout", "30"});
    ASSERT_EQ(run.status, 0) << run.err;
    auto summary = nlohmann::json::parse(itest::read_file(dir / "summary.json"));
    EXPECT_EQ(summary["end"]["reason"], "exit_app");
    EXPECT_GT(summary["network"]["bytes_received"], 0);
    EXPECT_EQ(summary["store_module"]["starts"], 1);
    EXPECT_EQ(summary["store_module"]["left_behind"], nlohmann::json::array());
    // The module's own screen, not the launcher's last "downloading... (100%)".
    EXPECT_EQ(summary["screen"]["last_texts"][0], "Template module") << summary["screen"];
    const std::string log = itest::read_file(dir / "log.txt");
    for (const char *line : {"\ttemplate:", "\tstarted\r\n", "\tkey -5\r\n", "\texited\r\n"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
    EXPECT_EQ(run.err.find("warning"), std::string::npos) << run.err;
}

// Without CMake: the compiler with pkg-config's flags, then the hsmpack pkg-config names.
TEST_F(Install, TheTemplateModuleBuildsWithPkgConfig) {
    const std::string commands =
        "set -e; export PKG_CONFIG_PATH='" + prefix() + "/lib/pkgconfig'; cc -std=c99 -Werror " +
        doc() + "/examples/template-module/template_module.c $(pkg-config --cflags --libs " +
        "store-module) -o '" + dir / "t.so" + "'; \"$(pkg-config --variable=hsmpack " +
        "store-module)\" pack --in '" + dir / "t.so" + "' --out '" + dir / "t.hsm" + "'";
    auto built = run_process({"/bin/sh", "-c", commands}, std::chrono::seconds(60));
    ASSERT_EQ(built.status, 0) << built.out << built.err;
    EXPECT_EQ(built.out.rfind("packed " + dir / "t.hsm" + ": ", 0), 0u) << built.out;
}

// Every relative link of every installed page leads to a file or folder of the prefix.
TEST_F(Install, EveryLinkInTheInstalledDocsResolvesThere) {
    const std::regex link(R"(\]\(([^)#\s]+)(#[^)]*)?\))");
    size_t links = 0;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(doc())) {
        if (entry.path().extension() != ".md") {
            continue;
        }
        const std::string text = itest::read_file(entry.path());
        for (std::sregex_iterator it(text.begin(), text.end(), link), end; it != end; ++it) {
            const std::string target = (*it)[1];
            if (target.find("://") != std::string::npos) {
                continue;
            }
            ++links;
            EXPECT_TRUE(std::filesystem::exists(entry.path().parent_path() / target))
                << entry.path() << " links to " << target;
        }
    }
    EXPECT_GT(links, 0u);
}

} // namespace install_test
