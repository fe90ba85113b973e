// The build's check of the sm.pub it embeds (tools/res-check): the keys a launcher takes pass,
// anything else stops the build with one line.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/run_process.h"

namespace public_keys_check_test {

using itest::run_process;
using itest::TempDir;

// Each case overwrites one sm.pub in a temporary folder, runs the built check-public-keys on it
// and compares the exit status and standard error with the table.
TEST(PublicKeysCheck, PassesOnlyKeysTheLauncherTakes) {
    TempDir dir;
    // The cases append to this text, so it must hold a single key and end in a newline, or their
    // names and counts would no longer fit.
    const std::string key = itest::read_file(std::string(SOURCE_DIR) + "/res/sm.pub");
    const std::string other = "untrusted comment: minisign public key A24DCFEE2232E0DA\n"
                              "RWTa4DIi7s9NokJxYgGiknfT/6MsgV2a4vX0vqhheRHPIZEqtvx6Eiy0\n";
    struct Case {
        const char *what;
        std::string sm_pub;
        int status;
        const char *says;
    };
    // The five-key case repeats two keys, so it expects duplicates to count towards the limit.
    const Case cases[] = {
        {"one key", key, 0, ""},
        {"two keys", key + other, 0, ""},
        {"a key that does not parse", key + "untrusted comment: backup\nRWQnot a key\n", 1,
         "public key does not parse"},
        {"an empty file", "", 1, "no public key"},
        {"five keys", key + other + key + other + key, 1, "more public keys than the launcher"},
    };
    for (const Case &c : cases) {
        itest::write_file(dir / "sm.pub", c.sm_pub);
        auto checked = run_process({std::string(BIN_DIR) + "/check-public-keys", dir / "sm.pub"});
        EXPECT_EQ(checked.status, c.status) << c.what << ": " << checked.err;
        if (c.status == 0) {
            EXPECT_EQ(checked.err, "") << c.what;
        } else {
            // Searching backwards from position 0 can match only there, so this tests a prefix and
            // the rest of the message stays free.
            EXPECT_EQ(checked.err.rfind("check-public-keys: " + dir / "sm.pub" + ": " + c.says, 0),
                      0u)
                << c.what << ": " << checked.err;
            // One newline means a single, terminated line.
            EXPECT_EQ(std::count(checked.err.begin(), checked.err.end(), '\n'), 1) << c.what;
        }
    }
}

} // namespace public_keys_check_test
