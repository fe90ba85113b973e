// launcher-sim checking and loading the module while another process keeps renaming a signed
// and an unsigned module over its path, as an application or a desktop with the card
// mounted could: whatever the timing, only the signed file is ever loaded.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/background_process.h"
#include "support/run_process.h"
#include "support/trace_file.h"
#include "support/trusting_launcher.h"

namespace module_swap_test {

using itest::run_process;

using itest::BIN;

// Writes each file in turn under a name of its own beside path and renames it over path,
// after 2 to 30 ms each (a fixed seed), until it is stopped: a check often sees a swap
// before the load, sometimes none.
const char SWAPPER[] = R"(
import os, random, sys, time
random.seed(18)
path, files = sys.argv[1], [open(name, 'rb').read() for name in sys.argv[2:]]
n = 0
while True:
    with open(path + '.swap', 'wb') as out:
        out.write(files[n % len(files)])
    os.replace(path + '.swap', path)
    n += 1
    time.sleep(random.uniform(0.002, 0.03))
)";

TEST(ModuleSwap, AFileRenamedOverTheModuleBetweenCheckAndLoadIsNeverLoaded) {
    itest::TempDir dir;
    std::filesystem::create_directories(dir / "card/mre");
    ASSERT_TRUE(
        itest::make_trusting_launcher(BIN + "/smtool", dir.path(), "http://127.0.0.1:9/ASInit"));
    // Bytes after the payload, which the host ignores, make the check take a while.
    std::string unsigned_module =
        itest::read_file(BIN + "/sample-store.hsm") + std::string(256 * 1024, 'p');
    itest::write_file(dir / "unsigned.vsm", unsigned_module);
    auto sign = run_process({BIN + "/smtool", "sign", "--key", dir / "key.key", "--in",
                             dir / "unsigned.vsm", "--out", dir / "signed.vsm", "--release", "1"});
    ASSERT_EQ(sign.status, 0) << sign.err;
    const size_t signed_size = std::filesystem::file_size(dir / "signed.vsm");
    ASSERT_NE(signed_size, unsigned_module.size());

    const std::string module = dir / "card/mre/vesksm.vsm";
    std::filesystem::copy_file(dir / "signed.vsm", module);
    const auto first = std::filesystem::last_write_time(module);
    itest::BackgroundProcess swapper(
        {"/usr/bin/python3", "-c", SWAPPER, module, dir / "signed.vsm", dir / "unsigned.vsm"});
    ASSERT_TRUE(swapper.started());
    for (int wait = 0; wait < 5000 && std::filesystem::last_write_time(module) == first; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_NE(std::filesystem::last_write_time(module), first) << "the swapper does not run";

    int loads = 0;
    int refused_loads = 0;
    for (int run = 0; run < 12; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        // A check and a load at the first paint; the phone's 2 s then pass in 20 ms.
        auto result =
            run_process({LAUNCHER_SIM, "--drive", "E=" + dir / "card", "--res", dir / "res",
                         "--set", "time.speed=100", "--timeout", "2", "--log", dir / "log.txt",
                         "--trace", dir / "trace.jsonl", "--quiet"});
        ASSERT_EQ(result.status, 3) << result.err;
        for (const auto &event : itest::read_trace(dir / "trace.jsonl")) {
            if (event["event"] != "sm_load") {
                continue;
            }
            if (event["result"].get<int>() >= 0) {
                ++loads;
                EXPECT_EQ(event["file_bytes"], signed_size) << "an unchecked file was loaded";
            } else {
                ++refused_loads;
                EXPECT_EQ(event["result"], -12) << event;
            }
        }
    }
    swapper.stop();
    // How the runs went depends on the timing; the figures say what was exercised.
    RecordProperty("loads", loads);
    RecordProperty("refused_loads", refused_loads);
}

} // namespace module_swap_test
