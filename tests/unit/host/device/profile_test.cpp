// The device profile: TOML files and --set values.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "device/profile.h"

namespace profile_test {

// The unnamed stream is destroyed at the end of its statement, which flushes and closes the file
// before the path is returned. Writing the same name again replaces the old text.
std::string write_temp(const std::string &name, const std::string &text) {
    std::string path = ::testing::TempDir() + name;
    std::ofstream(path) << text;
    return path;
}

TEST(Profile, FileSetsKeysFromTablesAndDottedNames) {
    // The dotted key has to stand before the first table header: in TOML, a key below [screen]
    // belongs to that table, so it would be read as screen.device.user_agent.
    std::string path = write_temp("p1.toml", R"(
device.user_agent = "Phone/2.0"
[screen]
width = 176
height = 220
r2l = true
[sim]
imsi = ""
[faults]
sm_load = [-5, 0]
[host.strings]
10 = "descargando..."
)");
    host::Profile p;
    std::string error;
    ASSERT_TRUE(host::load_profile_file(path, p, &error)) << error;
    EXPECT_EQ(p.device_user_agent, "Phone/2.0");
    EXPECT_EQ(p.screen_width, 176);
    EXPECT_EQ(p.screen_height, 220);
    EXPECT_TRUE(p.screen_r2l);
    EXPECT_EQ(p.sim_imsi, "");
    EXPECT_EQ(p.faults_sm_load, (std::vector<int64_t>{-5, 0}));
    // TOML keys are text, so the key 10 must have been turned into the number 10 to be found here.
    EXPECT_EQ(p.host_strings.at(10), "descargando...");
    EXPECT_TRUE(p.sim_present); // untouched keys keep their defaults
}

TEST(Profile, BadFilesNameTheProblemAndChangeNothing) {
    // A path that exists but is a file, to tell that refusal apart from the one for a missing
    // folder. The composed texts stay in named strings because the table below keeps bare pointers
    // into them.
    const std::string plain = write_temp("plain.txt", "not a folder");
    const std::string drive_c_a_file = "drive.c = \"" + plain + "\"";
    const std::string a_file_said =
        "'drive.c' wants a folder that is there, and " + plain + " is a file";
    // Each text is a whole profile file with one mistake, and expected is a part of the message
    // that must name it.
    struct {
        const char *text;
        const char *expected;
    } cases[] = {
        {"screen.width = ", "bad profile"},
        {"screen.widht = 100", "unknown profile key 'screen.widht'"},
        {"sim.present = \"yes\"", "'sim.present' wants true or false"},
        {"screen.width = 5", "'screen.width' wants a size"},
        {"storage.commit = \"sometimes\"", "'storage.commit' wants"},
        {"host.strings.x = \"a\"", "unknown profile key 'host.strings.x'"},
        {"faults.connect = [1, \"a\"]", "wants a list of 32-bit integers"},
        {"faults.sm_load = [-5, 2147483648]", "wants a list of 32-bit integers"},
        {"faults.write_cap = -1", "'faults.write_cap' wants a byte count of 0 or more"},
        {"drive.e = \"/nonexistent/card\"",
         "'drive.e' wants a folder that is there, and /nonexistent/card does not exist"},
        {drive_c_a_file.c_str(), a_file_said.c_str()},
        {"faults.fail_call = \"vm_file_wirte:3\"",
         "'faults.fail_call' wants OPERATION:CALL[:KIND]: 'vm_file_wirte' is no platform "
         "operation"},
        {"faults.fail_call = 17", "'faults.fail_call' wants a text OPERATION:CALL[:KIND]"},
    };
    for (const auto &c : cases) {
        host::Profile p;
        // 123 appears in none of the texts, so finding it after the refusal shows that the load
        // left the width alone, also for the case that gives a width of 5.
        p.screen_width = 123;
        std::string error;
        EXPECT_FALSE(host::load_profile_file(write_temp("bad.toml", c.text), p, &error)) << c.text;
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.text << " -> " << error;
        EXPECT_EQ(p.screen_width, 123) << c.text;
    }
    // One profile goes through all the failing loads below, so the check of sim_imsi at the end
    // sees it still holding its default.
    host::Profile p;
    std::string error;
    EXPECT_FALSE(host::load_profile_file("/nonexistent/profile.toml", p, &error));
    EXPECT_EQ(error,
              "cannot read the profile /nonexistent/profile.toml: No such file or directory");
    // A folder needs its own message, because on Linux opening one for reading can succeed and
    // only the read then fails.
    EXPECT_FALSE(host::load_profile_file(::testing::TempDir(), p, &error)); // a folder
    EXPECT_NE(error.find("a folder"), std::string::npos) << error;
    // In Latin-1 the byte e9 is a whole letter, but in UTF-8 it opens a three-byte sequence, and
    // the closing quote that follows it cannot continue one.
    EXPECT_FALSE(
        host::load_profile_file(write_temp("latin1.toml", "sim.imsi = \"caf\xe9\""), p, &error));
    EXPECT_EQ(p.sim_imsi, "001010123456789");
}

// Both ways into the profile apply the same rule: the lone byte e9 is refused, and the same letter
// written as c3 a9 is taken and kept byte for byte.
TEST(Profile, TextsMustBeUtf8FromAFileAndFromSet) {
    host::Profile p;
    std::string error;
    EXPECT_FALSE(host::apply_profile_setting("device.user_agent=caf\xe9", p, &error));
    EXPECT_NE(error.find("UTF-8"), std::string::npos) << error;
    // c0 af is an overlong form of the slash. The refusal must come before the entry is made, so
    // the map is still empty afterwards.
    EXPECT_FALSE(host::apply_profile_setting("host.strings.3=\xc0\xaf", p, &error));
    EXPECT_TRUE(p.host_strings.empty());
    ASSERT_TRUE(host::apply_profile_setting("device.user_agent=caf\xc3\xa9", p, &error)) << error;
    EXPECT_EQ(p.device_user_agent, "caf\xc3\xa9");
}

TEST(Profile, SetValuesAreTomlOrBareWords) {
    host::Profile p;
    std::string error;
    ASSERT_TRUE(host::apply_profile_setting("sim.present=false", p, &error)) << error;
    ASSERT_TRUE(host::apply_profile_setting("storage.free_e=307199", p, &error)) << error;
    ASSERT_TRUE(host::apply_profile_setting("sim.imsi=\"460\"", p, &error)) << error;
    ASSERT_TRUE(host::apply_profile_setting("apn.proxy=10.0.0.172", p, &error)) << error;
    ASSERT_TRUE(host::apply_profile_setting("faults.connect=[-2, -1]", p, &error)) << error;
    // The first equals sign ends the key and later ones belong to the value: this sets
    // device.user_agent to "a=b".
    ASSERT_TRUE(host::apply_profile_setting("device.user_agent=a=b", p, &error)) << error;
    ASSERT_TRUE(host::apply_profile_setting("faults.fail_call=vm_file_write:17", p, &error))
        << error;
    EXPECT_FALSE(p.sim_present);
    EXPECT_EQ(p.storage_free_e, 307199);
    EXPECT_EQ(p.sim_imsi, "460");
    EXPECT_EQ(p.apn_proxy, "10.0.0.172");
    EXPECT_EQ(p.faults_connect, (std::vector<int64_t>{-2, -1}));
    EXPECT_EQ(p.device_user_agent, "a=b");
    EXPECT_EQ(p.faults_fail_call, "vm_file_write:17");

    // The form check asks for a key and an equals sign and does not judge the value, so an empty
    // value passes here.
    EXPECT_TRUE(host::is_setting_form("screen.width="));
    EXPECT_FALSE(host::is_setting_form("screen.width"));
    EXPECT_FALSE(host::is_setting_form("=1"));
    // Four different refusals: an unknown key, an empty key, no equals sign, and a bare word for a
    // key that wants a number.
    EXPECT_FALSE(host::apply_profile_setting("nope=1", p, &error));
    EXPECT_FALSE(host::apply_profile_setting("=1", p, &error));
    EXPECT_FALSE(host::apply_profile_setting("screen.width", p, &error));
    EXPECT_FALSE(host::apply_profile_setting("screen.width=wide", p, &error));
    EXPECT_NE(error.find("screen.width"), std::string::npos);
}

} // namespace profile_test
