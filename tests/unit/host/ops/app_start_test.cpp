// The phone's optional application starters: present only when the profile says so, each
// call in the trace, and a started application taking the screen (the launcher is hidden)
// and giving it back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "module/app_starter.h"
#include "platform/vm_platform.h"
#include "support/drive_folders.h"
#include "support/test_host.h"
#include "support/ucs2.h"

namespace app_start_test {

using test::wide;

// return_ms is how long a started application keeps the screen before the launcher gets it back; a
// negative value means it does not give it back.
host::Profile phone(const test::DriveFolders &folders, bool start_app, bool java_install,
                    int64_t return_ms = 1000) {
    host::Profile profile = folders.profile();
    profile.host_start_app = start_app;
    profile.host_java_install = java_install;
    profile.host_app_return_ms = return_ms;
    return profile;
}

class AppStart : public ::testing::Test {
  protected:
    AppStart() : host(phone(folders, true, true)) {
        host.start();
        // The card folder is the phone's drive E, so this file is E:\apps\game.vxp to the
        // launcher.
        test::DriveFolders::write(folders.card / "apps" / "game.vxp", "app");
        test::DriveFolders::write(folders.card / "apps" / "game.jar", "jar");
    }
    // The system events delivered so far, by name.
    std::vector<std::string> sysevts() const {
        std::vector<std::string> names;
        for (const auto &event : host.events("sysevt")) {
            names.push_back(event["name"]);
        }
        return names;
    }
    static int32_t start(const std::string &path, int32_t parent, int32_t value) {
        // Looked up by name on each call, through the same platform lookup a module uses, so a
        // starter that was not registered would show up here. The temporary from wide() lives
        // until the call returns, which is as long as its pointer is needed here.
        auto fn = reinterpret_cast<vm_start_app_fn>(vm_platform_lookup("vm_start_app"));
        return fn(wide(path).data(), parent, value);
    }
    static int32_t install(const std::string &path) {
        auto fn =
            reinterpret_cast<vm_java_local_install_fn>(vm_platform_lookup("vm_java_local_install"));
        return fn(wide(path).data());
    }

    // Must stay declared before host: members are built in this order, and the host's profile is
    // made from these folders. It also means the host is destroyed before the folders are.
    test::DriveFolders folders;
    test::TestHost host;
};

// The launcher hands the host the path as the module wrote it: on the desktop, UTF-8.
TEST_F(AppStart, ANonAsciiPathStartsTheFileItNamesAndOneNotInUtf8StartsNothing) {
    test::DriveFolders::write(folders.card / "apps" / "h\xc3\xa9llo.vxp", "app");
    start_application("E:\\apps\\h\xc3\xa9llo.vxp");
    // The byte E9 followed by a plain letter is not valid UTF-8. The path becomes empty instead of
    // being passed on half converted, so the trace shows "" and the result is -2.
    start_application("E:\\apps\\h\xe9llo.vxp"); // Latin-1
    auto started = host.events("app_start");
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[0]["path"], "E:\\apps\\h\xc3\xa9llo.vxp");
    EXPECT_EQ(started[0]["result"], 0);
    EXPECT_EQ(started[1]["path"], "");
    EXPECT_EQ(started[1]["result"], -2);
}

TEST(AppStartOps, ArePresentOnlyWhenTheProfileSaysSo) {
    // The two switches are independent, so the four combinations are tried, each with a fresh host
    // because the operations follow from the profile it was built with.
    for (bool start_app : {false, true}) {
        for (bool java_install : {false, true}) {
            test::DriveFolders folders;
            test::TestHost host(phone(folders, start_app, java_install));
            EXPECT_EQ(host.ops().contains("vm_start_app"), start_app);
            EXPECT_EQ(host.ops().contains("vm_java_local_install"), java_install);
        }
    }
}

TEST_F(AppStart, AStartedApplicationTakesTheScreenAndGivesItBack) {
    EXPECT_EQ(start("E:\\apps\\game.vxp", 1, 7), 0);
    auto started = host.events("app_start");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0]["kind"], "mre");
    EXPECT_EQ(started[0]["path"], "E:\\apps\\game.vxp");
    EXPECT_EQ(started[0]["parent"], 1);
    EXPECT_EQ(started[0]["value"], 7);
    EXPECT_EQ(started[0]["result"], 0);
    EXPECT_TRUE(sysevts().empty()); // nothing arrives inside the caller's callback

    // The start only queues the hiding; settle delivers it without moving the clock. The return is
    // due 1000 ms after the start, so 999 ms change nothing and one more brings the paint event.
    host.settle();
    EXPECT_EQ(sysevts(), std::vector<std::string>({"VM_MSG_HIDE"}));
    host.advance(999);
    EXPECT_EQ(sysevts().size(), 1u);
    host.advance(1);
    EXPECT_EQ(sysevts(), std::vector<std::string>({"VM_MSG_HIDE", "VM_MSG_PAINT"}));
    EXPECT_EQ(host.events("app_return").size(), 1u);
}

TEST_F(AppStart, TheJavaInstallerTakesTheScreenToo) {
    EXPECT_EQ(install("E:\\apps\\game.jar"), 0);
    auto started = host.events("app_start");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0]["kind"], "java");
    EXPECT_EQ(started[0]["path"], "E:\\apps\\game.jar");
    // The installer is given no parent or value. The trace still reports parent 1, and leaves the
    // value out instead of inventing one.
    EXPECT_EQ(started[0]["parent"], 1);
    EXPECT_EQ(started[0]["result"], 0);
    EXPECT_FALSE(started[0].contains("value"));
    // With no settle before it, this one step passes both the queued hiding and the return at 1000
    // ms, and their order must still hold.
    host.advance(1000);
    EXPECT_EQ(sysevts(), std::vector<std::string>({"VM_MSG_HIDE", "VM_MSG_PAINT"}));
}

TEST_F(AppStart, APathThatNamesNoFileStartsNothing) {
    // A missing file, an empty path, a path on another drive and an existing folder: none of them
    // names a file that can be started, and both starters answer -2.
    for (const char *path : {"E:\\apps\\none.vxp", "", "Z:\\game.vxp", "E:\\apps"}) {
        EXPECT_EQ(start(path, 1, 1), -2) << path;
        EXPECT_EQ(install(path), -2) << path;
    }
    EXPECT_EQ(host.events("app_start").back()["result"], -2);
    // Well past the 1000 ms return time, so a hide or paint queued by a refused start would have
    // arrived by now.
    host.advance(5000);
    EXPECT_TRUE(sysevts().empty());
}

TEST(AppStartOps, ANegativeReturnTimeKeepsTheScreenForGood) {
    test::DriveFolders folders;
    // Needs its own host, as the fixture fixes the return time at 1000 ms. Here the screen is
    // still not given back after 60 times as long.
    test::TestHost host(phone(folders, true, true, -1));
    test::DriveFolders::write(folders.card / "game.vxp", "app");
    auto fn = reinterpret_cast<vm_start_app_fn>(host::lookup_op("vm_start_app"));
    EXPECT_EQ(fn(wide("E:\\game.vxp").data(), 1, 1), 0);
    host.advance(60000);
    auto events = host.events("sysevt");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["name"], "VM_MSG_HIDE");
}

} // namespace app_start_test
