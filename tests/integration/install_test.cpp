// cmake --install into a prefix of the test's own: the programs, the sample module and the
// docs land where a user looks for them, and the installed programs work from there alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "support/run_process.h"

namespace {

using itest::run_process;
using itest::TempDir;

TEST(Install, ThePrefixHoldsToolsThatRunAStoreModuleOnTheirOwn) {
    TempDir dir;
    const std::string prefix = dir / "prefix";
    auto install = run_process({CMAKE_PROGRAM, "--install", BUILD_DIR, "--prefix", prefix});
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    for (const char *file :
         {"bin/launcher-sim", "bin/smtool", "bin/hsmpack", "share/store_launcher/sample-store.hsm",
          "share/store_launcher/demo.script", "share/doc/store_launcher/README.md",
          "share/doc/store_launcher/docs/releasing.md"}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(prefix + "/" + file)) << file;
    }
    const std::string bin = prefix + "/bin/";
    for (const char *tool : {"launcher-sim", "smtool", "hsmpack"}) {
        auto version = run_process({bin + tool, "--version"});
        EXPECT_EQ(version.status, 0) << tool << ": " << version.err;
        EXPECT_EQ(version.out.rfind(std::string(tool) + " ", 0), 0u) << version.out;
    }

    // The installed sample module, signed with a key of the installed smtool, on a card of the
    // installed launcher-sim: it is checked, loaded and started, and asks the launcher to exit.
    const std::string module = prefix + "/share/store_launcher/sample-store.hsm";
    std::filesystem::create_directories(dir / "card/mre");
    std::filesystem::create_directories(dir / "res");
    auto shown = run_process({bin + "hsmpack", "show", module});
    EXPECT_EQ(shown.status, 0) << shown.err;
    ASSERT_EQ(run_process({bin + "smtool", "keygen", "--no-password", dir / "key"}).status, 0);
    std::filesystem::copy_file(dir / "key.pub", dir / "res/sm.pub");
    auto sign = run_process({bin + "smtool", "sign", "--key", dir / "key.key", "--in", module,
                             "--release", "1", "--out", dir / "card/mre/vesksm.vsm"});
    ASSERT_EQ(sign.status, 0) << sign.err;
    itest::write_file(dir / "script", "300 exit\n");
    auto run =
        run_process({bin + "launcher-sim", "--drive", "E=" + dir / "card", "--res", dir / "res",
                     "--set", "module.script=" + dir / "script", "--log", dir / "log.txt",
                     "--summary-json", dir / "summary.json", "--timeout", "20", "--quiet"});
    ASSERT_EQ(run.status, 0) << run.err;
    auto summary = nlohmann::json::parse(itest::read_file(dir / "summary.json"));
    EXPECT_EQ(summary["store_module"]["starts"], 1);
    EXPECT_EQ(summary["end"]["reason"], "exit_app");
}

} // namespace
