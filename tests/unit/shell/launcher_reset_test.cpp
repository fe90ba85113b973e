// launcher_reset: what one run of the launcher leaves behind in the process is gone before
// the next, so the unit tests can share one process in any order.
#include "shell/launcher_reset.h"

#include <gtest/gtest.h>

#include "config/branding.h"
#include "config/launcher_config.h"
#include "module/store_module.h"
#include "platform/vm_platform.h"
#include "shell/layer.h"
#include "shell/splash_screen.h"
#include "storage/storage_paths.h"
#include "support/drive_folders.h"
#include "support/test_host.h"

namespace launcher_reset_test {

using test::DriveFolders;

TEST(LauncherReset, FreesWhatTheRunKeptAndPutsEveryGlobalBackToProgramStart) {
    DriveFolders folders;
    host::Profile profile = folders.profile();
    profile.storage_free_e = 0; // no room: the paint starts no download
    test::TestHost host(profile);
    DriveFolders::write(folders.res / "cfg",
                        "<url>http://h/ASInit?Building=abc</url><unify res>true</unify res>"
                        "<warn h>50</warn h><banner>b</banner><tcard>true</tcard>");
    host.rt().res_dir = folders.res;
    HOST_OP(host.ops(), vm_sm_load, [](const char *) -> int32_t { return 5; });
    host.launch(); // create and paint: configuration, branding files, paths, the layer
    draw_splash(MSG_DOWNLOADING, MSG_NONE, nullptr); // loads the logo
    ASSERT_EQ(load_sm(1), 5);
    ASSERT_EQ(g_layer.layer_hdl[0], 0);
    StoragePath path;
    ASSERT_STREQ(get_module_path(&path), "E:\\mre\\vesk(3072851848)\\vesksm.vsm");
    ASSERT_EQ(host.rt().heap.live_blocks(), 4u); // url, banner, build directory, logo

    launcher_reset();
    EXPECT_EQ(host.rt().heap.live_blocks(), 0u);
    EXPECT_EQ(g_layer.layer_hdl[0], -1);
    EXPECT_EQ(g_store_module.sm_handle, -1);
    EXPECT_EQ(get_url(), nullptr);
    EXPECT_EQ(get_build_name(), nullptr);
    EXPECT_EQ(g_launcher_config.banner, nullptr);
    EXPECT_EQ(get_unify_res(), 0);
    EXPECT_EQ(get_tcard(), 0);
    EXPECT_EQ(get_warn_h(), 72);
    EXPECT_EQ(get_run_3th(), 1);
    EXPECT_EQ(get_color(2), 0);
    // Not even the platform's lookup is kept: nothing reaches the host until the next start.
    EXPECT_EQ(vm_graphic_get_screen_width(), -1);
}

TEST(LauncherReset, TheNextRunChoosesItsDriveLayerAndPathsAfresh) {
    DriveFolders folders;
    {
        test::TestHost host(folders.profile());
        host.launch();
        ASSERT_EQ(get_drive(), 'E');
        host.sysevt(VM_MSG_HIDE);
        host.sysevt(VM_MSG_PAINT); // a second layer: handle 1
        ASSERT_EQ(g_layer.layer_hdl[0], 1);
    } // the run ends here

    host::Profile phone_only = folders.profile();
    phone_only.card_present = false;
    test::TestHost host(phone_only);
    host.start();
    EXPECT_EQ(get_drive(), 'C');
    StoragePath path;
    EXPECT_STREQ(get_module_path(&path), "C:\\mre\\vesksm.vsm");
    EXPECT_STREQ(get_temp_path(), "C:\\mre\\vesksm.tmp");
    EXPECT_STREQ(get_common_module_path(), "C:\\mre\\common\\vesksm.vsm");
    EXPECT_EQ(g_layer.layer_hdl[0], -1);
    host.clear_log();
    EXPECT_NE(load_logo()->data, nullptr);
    EXPECT_EQ(host.messages().at(0).rfind("res size : ", 0), 0u); // loaded anew, not kept
    host.sysevt(VM_MSG_PAINT);
    EXPECT_EQ(g_layer.layer_hdl[0], 0); // the new screen's first layer, the one drawing reaches
}

} // namespace launcher_reset_test
