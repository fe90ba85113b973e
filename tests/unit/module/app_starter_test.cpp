// The application starter on a scripted platform: the ending picks the host function ("jar"
// before "vxp", no dot needed), the arguments each one gets, the log lines with their levels,
// and the configuration's "force quit" after every outcome.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "config/launcher_config.h"
#include "module/app_starter.h"
#include "platform/vm_platform.h"
#include "support/drive_folders.h"
#include "support/test_host.h"
#include "support/ucs2.h"

namespace app_starter_test {

using Lines = std::vector<std::string>;

Lines g_start_calls;

using test::narrow;

int32_t test_start_app(const vm_wchar *path, int32_t parent, int32_t value) {
    g_start_calls.push_back("start_app " + narrow(path) + " " + std::to_string(parent) + " " +
                            std::to_string(value));
    return 0;
}

int32_t test_java_install(const vm_wchar *path) {
    g_start_calls.push_back("java_install " + narrow(path));
    return 0;
}

class AppStarter : public ::testing::Test {
  protected:
    AppStarter() : host(folders.profile()) {
        g_start_calls.clear();
        host.ops().set<vm_start_app_fn>("vm_start_app", test_start_app);
        host.ops().set<vm_java_local_install_fn>("vm_java_local_install", test_java_install);
        host.start();
        // As a fresh run starts (load_config keeps what a key it does not find had).
        g_launcher_config.run_3th = 1;
        g_launcher_config.force_quit = 0;
    }

    // A configuration of its own; the one read before (and its url) is dropped first.
    void configure(const std::string &cfg) {
        config_reset();
        test::DriveFolders::write(folders.res / "cfg", cfg);
        host.rt().res_dir = folders.res;
        load_config();
    }

    // The log lines (level and message) of one start.
    Lines start(const char *path) {
        host.clear_log();
        start_application(path);
        Lines out;
        for (const std::string &line : host.raw_log()) {
            size_t level = line.find('\t') + 1;
            out.push_back(line.substr(level, 1));
        }
        Lines messages = host.messages();
        for (size_t i = 0; i < out.size(); ++i) {
            out[i] += " " + messages[i];
        }
        return out;
    }
    bool exited() { return !host.events("exit_app").empty(); }

    test::DriveFolders folders;
    test::TestHost host;
};

TEST_F(AppStarter, AVxpPathGoesToStartAppWithTheLauncherHandleAndRun3th) {
    load_config(); // the shipped configuration: run 3th 1, no force quit
    EXPECT_EQ(start("E:\\mre\\game.vxp"),
              Lines({"5 start path[E:\\mre\\game.vxp]", "5 vm_pmng_get_current_handle == 1"}));
    EXPECT_EQ(g_start_calls, Lines({"start_app E:\\mre\\game.vxp 1 1"}));
    EXPECT_FALSE(exited());

    configure("<run 3th>42</run 3th>");
    g_start_calls.clear();
    start("C:\\apps\\x.vxp");
    EXPECT_EQ(g_start_calls, Lines({"start_app C:\\apps\\x.vxp 1 42"}));
}

TEST_F(AppStarter, AJarEndingGoesToTheJavaInstallerEvenWithoutADot) {
    load_config();
    for (const char *path : {"E:\\mre\\game.jar", "E:\\mre\\gamejar", "E:\\x.vxp.jar"}) {
        g_start_calls.clear();
        EXPECT_EQ(start(path).size(), 2u) << path;
        EXPECT_EQ(g_start_calls, Lines({std::string("java_install ") + path}));
    }
}

TEST_F(AppStarter, AJarNeverReachesStartAppOnAHostWithoutTheInstaller) {
    load_config();
    host.ops().remove("vm_java_local_install");
    EXPECT_EQ(start("E:\\game.jar"),
              Lines({"5 start path[E:\\game.jar]", "5 vm_pmng_get_current_handle == 1",
                     "2 vm_java_local_install is missing"}));
    EXPECT_TRUE(g_start_calls.empty());
}

TEST_F(AppStarter, AVxpOnAHostWithoutStartAppLogsNothingMore) {
    load_config();
    host.ops().remove("vm_start_app");
    EXPECT_EQ(start("E:\\game.vxp"),
              Lines({"5 start path[E:\\game.vxp]", "5 vm_pmng_get_current_handle == 1"}));
    EXPECT_TRUE(g_start_calls.empty());
    const vm_wchar path[] = {'E', ':', '\\', 'a', 0};
    EXPECT_EQ(start_vxp_app(path, 1, 1), -1);
    EXPECT_EQ(install_java_app(path), 0); // the installer is there: its result comes back
}

TEST_F(AppStarter, OtherEndingsAndTheEmptyPathCannotStart) {
    load_config();
    for (const char *path : {"", "E:\\readme.txt", "E:\\GAME.VXP", "E:\\game.vxp "}) {
        EXPECT_EQ(start(path).back(), std::string("2 path[") + path + "] unable to start.") << path;
    }
    EXPECT_TRUE(g_start_calls.empty());
    EXPECT_EQ(start(nullptr).back(), "2 path[] unable to start.");
}

struct ForceQuitCase {
    const char *name;
    const char *path;
    const char *missing; // a host function the phone lacks, or null
};

// Shown in the test's name.
void PrintTo(const ForceQuitCase &c, std::ostream *out) {
    *out << c.name;
}

class ForceQuit : public AppStarter, public ::testing::WithParamInterface<ForceQuitCase> {};

TEST_P(ForceQuit, EndsTheLauncherWhateverTheOutcome) {
    if (GetParam().missing != nullptr) {
        host.ops().remove(GetParam().missing);
    }
    configure("<force quit>true</force quit>");
    start_application(GetParam().path);
    EXPECT_TRUE(exited());
}

INSTANTIATE_TEST_SUITE_P(
    AppStarter, ForceQuit,
    ::testing::Values(ForceQuitCase{"vxp", "E:\\a.vxp", nullptr},
                      ForceQuitCase{"jar", "E:\\a.jar", nullptr},
                      ForceQuitCase{"empty", "", nullptr},
                      ForceQuitCase{"other", "E:\\a.txt", nullptr},
                      ForceQuitCase{"vxp_without_start_app", "E:\\a.vxp", "vm_start_app"},
                      ForceQuitCase{"jar_without_installer", "E:\\a.jar", "vm_java_local_install"}),
    [](const ::testing::TestParamInfo<ForceQuitCase> &param) { return param.param.name; });

TEST_F(AppStarter, ALongPathIsCutByTheConversionNotOverrun) {
    load_config();
    std::string path = "E:\\" + std::string(300, 'a') + ".vxp";
    start(path.c_str());
    ASSERT_EQ(g_start_calls.size(), 1u);
    // 255 bytes hold 126 characters and the terminator.
    EXPECT_EQ(g_start_calls[0], "start_app " + path.substr(0, 126) + " 1 1");
}

} // namespace app_starter_test
