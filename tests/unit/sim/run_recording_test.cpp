// --record and --at @FILE: the run's inputs written as they happen, and read back as the same
// inputs at the same times.
#include "run_recording.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/inputs.h"
#include "run_inputs.h"
#include "support/test_host.h"

namespace run_recording_test {

namespace stdfs = std::filesystem;
using Actions = std::vector<std::pair<uint64_t, host::PhoneInput>>;

class Recording : public ::testing::Test {
  protected:
    Recording()
        : dir(stdfs::temp_directory_path() /
              ("recording-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        stdfs::create_directories(dir);
    }
    ~Recording() override { stdfs::remove_all(dir); }
    std::string file(const std::string &name, const std::string &text) const {
        const std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    static std::string read(const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    stdfs::path dir;
};

TEST_F(Recording, TheInputsRecordedAreReadBackAsTheSameAtTheSameTimes) {
    const std::string path = (dir / "run.at").string();
    Actions given;
    {
        test::TestHost host;
        sim::RunRecording recording;
        std::string error;
        ASSERT_TRUE(recording.open(path, "launcher-sim --window --record run.at", &error)) << error;
        recording.follow(host.rt().inputs);
        for (const char *option :
             {"40:key-down:53", "900:key-up:53", "950:pen-down:3,4", "960:pen-move:9,9",
              "970:pen-up:9,9", "1000:net-down", "1000:show", "1200:space-low", "1500:rsk"}) {
            ASSERT_TRUE(sim::read_actions(option, given, error)) << error;
        }
        for (const auto &[ms, input] : given) {
            host.rt().inputs.schedule(ms, input);
        }
        host.advance(2000);
    }
    const std::string text = read(path);
    EXPECT_TRUE(text.starts_with("# launcher-sim's inputs of a run")) << text;
    EXPECT_NE(text.find("\n# recorded: launcher-sim --window --record run.at\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("\n40:key-down:53\n900:key-up:53\n950:pen-down:3,4\n"), std::string::npos)
        << text;
    Actions replayed;
    std::string error;
    ASSERT_TRUE(sim::read_actions("@" + path, replayed, error)) << error;
    EXPECT_EQ(replayed, given);
}

TEST_F(Recording, AScriptFileHasNotesBlankLinesAndWindowsLineEnds) {
    const std::string path =
        file("script.at", "# a note\n\n100:rsk\r\n  \n# 200:quit\n  300:card-out \n400:card-in");
    Actions actions;
    std::string error;
    ASSERT_TRUE(sim::read_actions("@" + path, actions, error)) << error;
    EXPECT_EQ(actions, (Actions{{100, *host::parse_phone_input("rsk", nullptr)},
                                {300, *host::parse_phone_input("card-out", nullptr)},
                                {400, *host::parse_phone_input("card-in", nullptr)}}))
        << "spaces around an action and on a line of their own are nothing";
}

TEST_F(Recording, ABadScriptIsNamedWithItsLine) {
    struct Case {
        std::string option;
        std::string says;
    };
    const std::string bad = file("bad.at", "# fine\n100:rsk\n200:dance\n");
    const std::string no_time = file("no-time.at", "rsk\n");
    const Case cases[] = {
        {"@" + bad, "--at @" + bad + ":3: unknown action 'dance'"},
        {"@" + no_time, "--at @" + no_time + ":1: 'rsk' is not MS:ACTION"},
        {"@" + (dir / "none.at").string(),
         "--at @" + (dir / "none.at").string() + ": cannot read it"},
        {"@" + dir.string(), "--at @" + dir.string() + ": cannot read it: a folder"},
        {"100:dance", "--at: unknown action 'dance'"},
        {"soon:rsk", "--at: 'soon:rsk' is not MS:ACTION"},
    };
    for (const Case &c : cases) {
        Actions actions;
        std::string error;
        EXPECT_FALSE(sim::read_actions(c.option, actions, error)) << c.option;
        EXPECT_TRUE(error.starts_with(c.says)) << c.option << ": " << error;
    }
}

TEST(RecordedCommandLine, ArgumentsAShellWouldSplitAreQuoted) {
    const char *argv[] = {"launcher-sim",    "--drive", "E=/tmp/my card", "--set",
                          "apn.proxy=\"x\"", "--at",    "100:rsk",        "it's"};
    EXPECT_EQ(sim::shown_command_line(8, const_cast<char **>(argv)),
              "launcher-sim --drive 'E=/tmp/my card' --set 'apn.proxy=\"x\"' --at 100:rsk "
              "'it'\\''s'");
}

} // namespace run_recording_test
