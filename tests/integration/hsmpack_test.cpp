// hsmpack as a process: every mistake with its status and one line (an input that is no
// shared object the host can map, or no store module; a doubled tag; an output it must not
// replace), what it wrote in one line, the header shown as JSON, and the version.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../fixtures/modules/damaged_payloads.h"
#include "modules/elf_payload.h"
#include "support/run_process.h"

namespace hsmpack_test {

using itest::line_count;
using itest::ProcessResult;
using itest::read_file;
using itest::TempDir;
using itest::write_file;

// Runs the built hsmpack as a child process and judges it only by exit status, standard output,
// standard error and the files it leaves. Each test goes through the hsmpack() helper, which puts
// the program's path in front of the arguments and limits the run time. The fixture gives each
// test its own temporary directory holding a good payload, and the tests pack that payload, alter
// a copy of its bytes or aim the tool at something unsuitable. Results of pack are then checked by
// reading the module file back, either raw or through the show subcommand.
const std::string HSMPACK = std::string(BIN_DIR) + "/hsmpack";

// The vector is taken by value, so putting the program in front as argv[0] leaves the caller's
// list as it was; the table test prints the same list again after the run.
ProcessResult hsmpack(std::vector<std::string> args) {
    args.insert(args.begin(), HSMPACK);
    // A FIFO or a device must be refused at once, never waited on: a short limit.
    return itest::run_process(args, std::chrono::seconds(10));
}

// GoogleTest builds a new fixture object for each test, so no test sees files left by another, and
// a test may compare the whole content of the directory.
class Hsmpack : public ::testing::Test {
  protected:
    // A real store module's payload: the fault tests' module, which exports the four entries.
    void SetUp() override { write_file(dir / "payload.so", good); }
    TempDir dir;
    // Initialised while the fixture is constructed, hence before SetUp writes it to payload.so.
    // Tests also use it as the source for altered copies and as the expected payload size.
    const std::string good = read_file(itest::BIN + "/fault-module.so");
};

// Status 2 stands for a command line that cannot be understood (subcommand, option name, missing
// argument); status 1 for a well-formed command whose file or tag value is refused.
TEST_F(Hsmpack, EveryMistakeGetsItsStatusAndOneLineNamingTheCause) {
    write_file(dir / "text.bin", "not an object");
    write_file(dir / "existing.hsm", "kept");
    // The payload as a shared object for another machine: ARM for an x86-64 host, else x86-64.
    std::string other = good;
    // EM_ARM and EM_X86_64 are macros without an address, so they are put in variables as wide as
    // e_machine for the memcpy below.
    const uint16_t arm = EM_ARM;
    const uint16_t x86_64 = EM_X86_64;
    const bool on_arm = std::string(host::modules::host_machine_name()) == "ARM (32-bit)";
    // Only the machine field changes, so the rest of the payload stays as the linker made it. The
    // field lies at offset 18 in 32-bit and 64-bit ELF headers alike (16 bytes of e_ident, 2 of
    // e_type), so Elf64_Ehdr serves on a 32-bit host too.
    std::memcpy(other.data() + offsetof(Elf64_Ehdr, e_machine), on_arm ? &x86_64 : &arm, 2);
    write_file(dir / "other-machine.so", other);
    const std::string other_machine = on_arm ? "x86-64" : "ARM (32-bit)";
    std::filesystem::create_directory(dir / "folder");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    // One byte over the payload limit, without the disk space: a sparse file.
    write_file(dir / "huge.so", std::string("\x7f") + "ELF");
    // 64 << 20 is 67108864, and the one byte more gives the 67108865 that the expected message
    // quotes. A change of the limit must be made in both places.
    std::filesystem::resize_file(dir / "huge.so", (uintmax_t{64} << 20) + 1);
    // Shared by many cases, which works because none of them may create it: a file left here by
    // one case would still be there for those after it and would show up in the directory listing
    // at the end.
    const std::string out = dir / "out.hsm";

    struct Case {
        std::vector<std::string> args;
        int status;
        std::string says; // a part of the one line on standard error
    };
    // In these entries / binds tighter than +, so the path is joined first and the text is
    // appended to the finished string.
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
         dir / "text.bin" + " is not an ELF file, so not a shared object"},
        {{"pack", "--in", FAULT_MODULE_OBJECT, "--out", out},
         1,
         std::string(FAULT_MODULE_OBJECT) +
             " is a relocatable object (.o), not a shared object: link it with -shared"},
        {{"pack", "--in", HSMPACK, "--out", out},
         1,
         HSMPACK + " is a position-independent executable, not a shared object"},
        {{"pack", "--in", dir / "other-machine.so", "--out", out},
         1,
         dir / "other-machine.so" + " is a shared object for " + other_machine +
             ", not for the host's " + host::modules::host_machine_name()},
        {{"pack", "--in", itest::BIN + "/fault-module-no-start.so", "--out", out},
         1,
         itest::BIN + "/fault-module-no-start.so does not export sm_entry_start (a store module "
                      "exports sm_entry_start, sm_entry_exit, sm_entry_command, sm_entry_poll)"},
        {{"pack", "--in", dir / "payload.so", "--out", out, "--tag", "9=1", "--tag", "9=2"},
         1,
         "tag 9 is given twice: --tag 9=1 and --tag 9=2"},
        {{"pack", "--in", dir / "payload.so", "--out", out, "--tag", "9=1", "--tag-text", "9=hi"},
         1,
         "tag 9 is given twice: --tag 9=1 and --tag-text 9=hi"},
        {{"pack", "--in", dir / "payload.so", "--out", dir / "existing.hsm"},
         1,
         dir / "existing.hsm" + " exists already (use --force to replace it)"},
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
    // The checks are EXPECTs with the arguments attached, so one failing case is identified and
    // the remaining cases still run.
    for (const Case &c : cases) {
        ProcessResult result = hsmpack(c.args);
        std::string shown = ::testing::PrintToString(c.args);
        EXPECT_FALSE(result.timed_out) << shown;
        EXPECT_EQ(result.status, c.status) << shown << ": " << result.err;
        EXPECT_EQ(line_count(result.err), 1u) << shown << ": " << result.err;
        // rfind with position 0 can match only at the very start, so this tests for a prefix; the
        // cause itself may stand anywhere in the line.
        EXPECT_EQ(result.err.rfind("hsmpack: ", 0), 0u) << shown << ": " << result.err;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << shown << ": " << result.err;
        EXPECT_EQ(result.out, "") << shown;
    }
    // The vectors are compared in order, and the names stand alphabetically: a file added to the
    // setup above must be entered here at its sorted place.
    EXPECT_EQ(itest::names_in(dir.path()),
              (std::vector<std::string>{"existing.hsm", "fifo", "folder", "huge.so",
                                        "other-machine.so", "payload.so", "text.bin"}))
        << "nothing written, no temporary file left behind";
    EXPECT_EQ(read_file(dir / "existing.hsm"), "kept");
}

// A payload the host could not map, or that would take in bytes after it in the module file
// (the signature block), is never packed.
TEST_F(Hsmpack, RefusesADamagedSharedObject) {
    // Both paths are reused in each round. If one damaged payload were packed, m.hsm would stay
    // and the later rounds would fail as well, so look at the first failure.
    for (const fixtures::DamagedPayload &damaged : fixtures::damaged_payloads(good)) {
        SCOPED_TRACE(damaged.what);
        write_file(dir / "damaged.so", damaged.bytes);
        ProcessResult result =
            hsmpack({"pack", "--in", dir / "damaged.so", "--out", dir / "m.hsm"});
        EXPECT_EQ(result.status, 1) << result.err;
        EXPECT_EQ(line_count(result.err), 1u) << result.err;
        // Stricter than the table test: the reason must follow the path directly. The space
        // between them is inside the "damaged.so " literal.
        EXPECT_EQ(result.err.rfind("hsmpack: " + dir / "damaged.so " + damaged.says, 0), 0u)
            << result.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "m.hsm"));
    }
}

TEST_F(Hsmpack, SaysWhatItWroteAndReplacesAModuleFileOnlyWithForce) {
    const std::string out = dir / "m.hsm";
    ProcessResult packed =
        hsmpack({"pack", "--in", dir / "payload.so", "--out", out, "--tag", "7=1"});
    ASSERT_EQ(packed.status, 0) << packed.err;
    // Tag 7 comes from the command line, tag 5 is the one hsmpack adds by itself.
    EXPECT_EQ(packed.out, "packed " + out + ": " + std::to_string(good.size()) +
                              " bytes of payload from " + dir / "payload.so" + ", tags 5, 7\n");
    EXPECT_EQ(packed.err, "");
    const std::string first = read_file(out);

    // Without --tag 7=1 this pack would produce different bytes, so an unwanted replacement could
    // not go unnoticed in the comparison with first.
    ProcessResult again = hsmpack({"pack", "--in", dir / "payload.so", "--out", out});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(read_file(out), first);
    ProcessResult forced =
        hsmpack({"pack", "--in", dir / "payload.so", "--out", out, "--force", "--no-store-tag"});
    ASSERT_EQ(forced.status, 0) << forced.err;
    EXPECT_NE(forced.out.find(", no tags\n"), std::string::npos) << forced.out;
    // The payload is the same, but the tags are gone, so differing bytes show that --force really
    // replaced the file.
    EXPECT_NE(read_file(out), first);
    // An explicit tag 5 takes the place of the one hsmpack writes.
    ProcessResult own =
        hsmpack({"pack", "--in", dir / "payload.so", "--out", out, "--force", "--tag", "5=2"});
    ASSERT_EQ(own.status, 0) << own.err;
    ProcessResult shown = hsmpack({"show", "--json", out});
    // Tag 5 is the only one asked for here, so it is at index 0; the default value would show as
    // 1. Output that is not JSON makes parse throw, which fails the test.
    EXPECT_EQ(nlohmann::json::parse(shown.out)["tags"][0]["integer"], 2);
}

TEST_F(Hsmpack, ShowsTheHeaderAsTextAndAsJson) {
    ProcessResult packed = hsmpack({"pack", "--in", dir / "payload.so", "--out", dir / "m.hsm",
                                    "--tag", "7=0x10", "--tag-text", "9=hi"});
    ASSERT_EQ(packed.status, 0) << packed.err;
    // Bytes after the payload, as the launcher's signature block would be.
    write_file(dir / "m.hsm", read_file(dir / "m.hsm") + "BLOCK");
    // Taken after the five bytes of "BLOCK" were appended, so it counts them.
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
    // The payload must start on a 16-byte boundary.
    EXPECT_EQ(header["payload_offset"].get<uint64_t>() % 16, 0u);
    // Header, payload and appended bytes must fill the file with no gap: a 1000-byte payload at
    // offset 64, for example, would need a file of 1069 bytes.
    EXPECT_EQ(header["payload_offset"].get<uint64_t>() + payload + 5, size);
    EXPECT_EQ(header["after_payload"], 5);
    // Integers are stored as four bytes, lowest first, so 0x10 becomes 10000000 and reads back as
    // 16. The text "hi" is 68 69 with no terminator, and has no "integer" key. Array order and the
    // exact set of keys count in this comparison; the order of keys within an object does not.
    EXPECT_EQ(header["tags"], nlohmann::json::parse(R"([
        {"tag": 5, "length": 4, "hex": "01000000", "integer": 1},
        {"tag": 7, "length": 4, "hex": "10000000", "integer": 16},
        {"tag": 9, "length": 2, "hex": "6869"}])"));
}

TEST_F(Hsmpack, PrintsItsVersionAndTheCommitItWasBuiltFrom) {
    ProcessResult shown = hsmpack({"--version"});
    EXPECT_EQ(shown.status, 0) << shown.err;
    // regex_match must cover the whole output, newline included. "hsmpack 1.2.3
    // (0123456789ab-dirty)" passes, and so does "(unknown commit)", but a shorter hash or a second
    // line fails.
    EXPECT_TRUE(std::regex_match(shown.out, std::regex("hsmpack [0-9]+\\.[0-9]+\\.[0-9]+ "
                                                       "\\(([0-9a-f]{12}(-dirty)?|unknown "
                                                       "commit)\\)\n")))
        << shown.out;
}

} // namespace hsmpack_test
