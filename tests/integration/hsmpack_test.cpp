// hsmpack as a process: every mistake with its status and one line, the header shown as
// JSON, and the version.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/run_process.h"

namespace {

using itest::line_count;
using itest::ProcessResult;
using itest::read_file;
using itest::TempDir;
using itest::write_file;

const std::string HSMPACK = std::string(BIN_DIR) + "/hsmpack";

// Takes the list by value, so putting the program's path in front leaves the caller's list as it
// was; the table test still prints its arguments alone after the run.
ProcessResult hsmpack(std::vector<std::string> args) {
    args.insert(args.begin(), HSMPACK);
    // A FIFO or a device must be refused at once, never waited on: a short limit.
    return itest::run_process(args, std::chrono::seconds(10));
}

// The iterator gives entries in no set order, so they are sorted before a caller compares them
// with a fixed list. Dot files are included, but the contents of subfolders are not.
std::vector<std::string> names_in(const std::string &dir) {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class Hsmpack : public ::testing::Test {
  protected:
    void SetUp() override {
        // The string is split because a hex escape takes every hex digit that follows, and the E
        // of ELF is one. These 20 bytes are no real object, yet packing them succeeds in the JSON
        // test below.
        write_file(dir / "payload.so", std::string("\x7f") + "ELF a shared object");
    }
    // gtest builds a new fixture for each test, so the folder listing in one test can't pick up
    // files from another.
    TempDir dir;
};

TEST_F(Hsmpack, EveryMistakeGetsItsStatusAndOneLineNamingTheCause) {
    write_file(dir / "text.bin", "not an object");
    std::filesystem::create_directory(dir / "folder");
    // Nothing opens the other end of this FIFO, so a plain blocking open for reading would hang
    // until the time limit and show up as timed_out.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    // One byte over the payload limit, without the disk space: a sparse file.
    write_file(dir / "huge.so", std::string("\x7f") + "ELF");
    // 64 << 20 is 67108864, so the file has 67108865 bytes, the figure the message must give. It
    // still begins with the ELF bytes, which leaves its size as the reason to refuse it.
    std::filesystem::resize_file(dir / "huge.so", (uintmax_t{64} << 20) + 1);
    const std::string out = dir / "out.hsm";

    // In the table, status 1 goes with a file or tag value that is refused, and status 2 with a
    // missing or unknown subcommand, option or argument.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string says; // a part of the one line on standard error
    };
    // In the expected texts / binds tighter than +, so the path is joined first and the message is
    // then added to it.
    const std::vector<Case> cases = {
        {{"pack", "--in", dir / "fifo", "--out", out},
         1,
         dir / "fifo" + " is a FIFO, not a regular file"},
        {{"pack", "--in", "/dev/zero", "--out", out},
         1,
         "/dev/zero is a device, not a regular file"},
        {{"show", "/dev/zero"}, 1, "/dev/zero is a device, not a regular file"},
        {{"show", dir / "fifo"}, 1, dir / "fifo" + " is a FIFO, not a regular file"},
        {{"pack", "--in", dir / "folder", "--out", out},
         1,
         dir / "folder" + " is a folder, not a regular file"},
        {{"pack", "--in", dir / "huge.so", "--out", out},
         1,
         dir / "huge.so" + " is 67108865 bytes, more than a module's payload may be (64 MiB)"},
        {{"pack", "--in", dir / "text.bin", "--out", out},
         1,
         dir / "text.bin" + " is not an ELF shared object"},
        {{"pack", "--in", dir / "missing.so", "--out", out},
         1,
         "cannot open " + dir / "missing.so" + ": No such file or directory"},
        {{"pack", "--in", dir / "payload.so", "--out", dir / "no-dir/out.hsm"},
         1,
         "cannot write " + dir / "no-dir/out.hsm" + ": No such file or directory"},
        {{"pack", "--in", dir / "payload.so", "--out", out, "--tag", "x=1"},
         1,
         "a tag is N=VALUE with N a number, got 'x=1'"},
        {{"pack", "--in", dir / "payload.so", "--out", out, "--tag", "7=abc"},
         1,
         "--tag 7=abc: the value is not a 32-bit integer"},
        {{"show", dir / "payload.so"}, 1, dir / "payload.so" + ": "},
        {{"show", dir / "missing.hsm"},
         1,
         "cannot open " + dir / "missing.hsm" + ": No such file or directory"},
        {{}, 2, "a subcommand is needed: pack or show"},
        {{"shwo", out}, 2, "unknown subcommand shwo; did you mean show?"},
        {{"pack", "--inn", dir / "payload.so", "--out", out},
         2,
         "unknown option --inn; did you mean --in?"},
        {{"pack", "--in", dir / "payload.so"}, 2, "--out is required (see hsmpack pack --help)"},
        {{"show"}, 2, "MODULE is required"},
        {{"show", "--jsn", out}, 2, "unknown option --jsn; did you mean --json?"},
    };
    for (const Case &c : cases) {
        ProcessResult result = hsmpack(c.args);
        std::string shown = ::testing::PrintToString(c.args);
        EXPECT_FALSE(result.timed_out) << shown;
        EXPECT_EQ(result.status, c.status) << shown << ": " << result.err;
        EXPECT_EQ(line_count(result.err), 1u) << shown << ": " << result.err;
        // Searching backwards from position 0 can match only at the very start, so a result of 0
        // means the line begins with the program's name.
        EXPECT_EQ(result.err.rfind("hsmpack: ", 0), 0u) << shown << ": " << result.err;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << shown << ": " << result.err;
        EXPECT_EQ(result.out, "") << shown;
    }
    // The cases share one folder, and this runs after the last of them. The list is just the five
    // inputs made above, so an out.hsm left by any refused pack fails here.
    EXPECT_EQ(names_in(dir.path()),
              (std::vector<std::string>{"fifo", "folder", "huge.so", "payload.so", "text.bin"}))
        << "nothing written, no temporary file left behind";
}

TEST_F(Hsmpack, ShowsTheHeaderAsTextAndAsJson) {
    ProcessResult packed = hsmpack({"pack", "--in", dir / "payload.so", "--out", dir / "m.hsm",
                                    "--tag", "7=0x10", "--tag-text", "9=hi"});
    ASSERT_EQ(packed.status, 0) << packed.err;
    // Bytes after the payload, as the launcher's signature block would be.
    write_file(dir / "m.hsm", read_file(dir / "m.hsm") + "BLOCK");
    // Measured after BLOCK was appended, so the size includes those 5 bytes.
    const uint64_t size = std::filesystem::file_size(dir / "m.hsm");
    const uint64_t payload = read_file(dir / "payload.so").size();

    ProcessResult text = hsmpack({"show", dir / "m.hsm"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("tag 7: 4 bytes (16)\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("after the payload: 5 bytes\n"), std::string::npos) << text.out;

    ProcessResult shown = hsmpack({"show", "--json", dir / "m.hsm"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(line_count(shown.out), 1u) << shown.out;
    nlohmann::json header = nlohmann::json::parse(shown.out);
    EXPECT_EQ(header["module"], dir / "m.hsm");
    EXPECT_EQ(header["file_size"], size);
    EXPECT_EQ(header["format_version"], 1);
    EXPECT_EQ(header["payload_length"], payload);
    EXPECT_EQ(header["payload_offset"].get<uint64_t>() % 16, 0u);
    // Header, payload and the 5 added bytes must fill the file with no gap: with a 20-byte payload
    // the offset has to be the file size minus 25.
    EXPECT_EQ(header["payload_offset"].get<uint64_t>() + payload + 5, size);
    EXPECT_EQ(header["after_payload"], 5);
    // Tag 5 was not on the command line; pack adds it. Integers are stored lowest byte first, so
    // 0x10 reads 10000000, while the two bytes of "hi" get no integer field. Array order counts in
    // this comparison, and an extra key would fail it.
    EXPECT_EQ(header["tags"], nlohmann::json::parse(R"([
        {"tag": 5, "length": 4, "hex": "01000000", "integer": 1},
        {"tag": 7, "length": 4, "hex": "10000000", "integer": 16},
        {"tag": 9, "length": 2, "hex": "6869"}])"));
}

TEST_F(Hsmpack, PrintsItsVersionAndTheCommitItWasBuiltFrom) {
    ProcessResult shown = hsmpack({"--version"});
    EXPECT_EQ(shown.status, 0) << shown.err;
    // regex_match has to cover the whole output, final newline included. "hsmpack 1.2.3
    // (0123456789ab-dirty)" fits; -dirty may follow a hash but not "unknown commit".
    EXPECT_TRUE(std::regex_match(shown.out, std::regex("hsmpack [0-9]+\\.[0-9]+\\.[0-9]+ "
                                                       "\\(([0-9a-f]{12}(-dirty)?|unknown "
                                                       "commit)\\)\n")))
        << shown.out;
}

} // namespace
