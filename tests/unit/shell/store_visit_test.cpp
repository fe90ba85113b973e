// A whole visit on the manual clock: the signed sample store module follows the demo's
// script through the launcher's real module host, file service and application starter.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "download/http_download.h"
#include "shell/launcher_state.h"
#include "support/drive_folders.h"
#include "support/signed_module.h"
#include "support/test_host.h"

namespace store_visit_test {

namespace sm = test::signed_module;
using test::DriveFolders;
using Lines = std::vector<std::string>;

// Prepares a phone whose memory card holds a signed store module, lets the launcher run it under
// the demo script, and compares the recorded events with the expected visit. The constructor
// builds the host from temporary folders; SetUp then signs the sample payload and writes the
// module, an application and the public key. The test launches only after that, and moves the
// clock itself until the launcher ends.
class StoreVisit : public ::testing::Test {
  protected:
    StoreVisit() : signer(sm::make_signer(3, 0x10)), host(phone()) {}

    host::Profile phone() {
        host::Profile profile = folders.profile();
        profile.module_script =
            std::string(TEST_FIXTURES_DIR) + "/../../examples/store-module/demo.script";
        return profile;
    }
    void SetUp() override {
        // Looks beside the running test program, so the working directory does not matter.
        auto payload = DriveFolders::read(
            std::filesystem::read_symlink("/proc/self/exe").parent_path() / "sample-store.hsm");
        ASSERT_TRUE(payload) << "build the sample-store target";
        module = sm::module_file(*payload, sm::good_text(signer, *payload));
        DriveFolders::write(folders.card / "mre/vesksm.vsm", module);
        DriveFolders::write(folders.phone / "apps/hello.vxp", "an application");
        DriveFolders::write(folders.res / "sm.pub", sm::public_key_text(signer));
        // The host already exists at this point, so its resource folder is redirected before
        // launch, to the one holding the key that matches the signer.
        host.rt().res_dir = folders.res;
    }

    Lines texts(const char *event, const char *field) const {
        Lines out;
        for (const auto &e : host.events(event)) {
            out.push_back(e[field].get<std::string>());
        }
        return out;
    }

    // Must stay declared before host: members are built in this order, and phone() reads folders
    // while host is being built.
    DriveFolders folders;
    sm::Signer signer;
    test::TestHost host;
    std::string module;
};

TEST_F(StoreVisit, TheDemoScriptRunsAWholeVisitAndEndsTheLauncher) {
    host.launch();
    for (int step = 0; step < 400 && !host.rt().app.ended(); ++step) {
        host.advance(100);
    }
    ASSERT_TRUE(host.rt().app.ended());
    EXPECT_EQ(host.rt().app.exit_status(), 0);

    // Loaded at the first paint, again after the application, from the common path at the
    // restart, and from the module path at the reload.
    EXPECT_EQ(texts("sm_load", "path"),
              Lines({"E:\\mre\\vesksm.vsm", "E:\\mre\\vesksm.vsm", "E:\\mre\\common\\vesksm.vsm",
                     "E:\\mre\\vesksm.vsm"}));
    EXPECT_EQ(texts("app_start", "path"), Lines({"C:\\apps\\hello.vxp"}));
    EXPECT_EQ(texts("module_command", "text"),
              Lines({"run:C:\\apps\\hello.vxp", "sm:restart", "sm:reload", "exit"}));
    auto placed = host.events("module_action");
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_FALSE(placed[0].contains("error")) << placed[0];
    EXPECT_EQ(DriveFolders::read(folders.card / "mre/common/vesksm.vsm"), module);

    Lines commands;
    for (const std::string &line : host.messages()) {
        if (line.rfind("on_process_command : cmd = ", 0) == 0) {
            commands.push_back(line.substr(27));
        }
    }
    EXPECT_EQ(commands, Lines({"sm:started", "run:C:\\apps\\hello.vxp", "sm:exited", "sm:started",
                               "sm:restart", "sm:exited", "sm:started", "sm:reload", "sm:exited",
                               "sm:started", "exit", "sm:exited"}));
    EXPECT_EQ(g_launcher.launcher_state, LAUNCHER_EXITING);
    EXPECT_EQ(host.events("sm_unload").size(), 4u);
}

} // namespace store_visit_test
