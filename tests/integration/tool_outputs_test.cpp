// The tools' output files (hsmpack pack, smtool sign, pack, keygen and extract): a path that is
// a FIFO, a device node or a folder is refused, with --force and without, and left as it is;
// an output is written beside its target and renamed, so a write that fails leaves the old file
// whole and no temporary file behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run_process.h"

namespace tool_outputs_test {

using itest::BIN;
using itest::line_count;
using itest::ProcessResult;
using itest::read_file;
using itest::run_process;
using itest::TempDir;

const std::string HSMPACK_TOOL = BIN + "/hsmpack";
const std::string SMTOOL_TOOL = BIN + "/smtool";

// A tool's command that writes target, and whether it takes --force.
struct Writer {
    const char *name;
    std::vector<std::string> args;
    std::string target;
    bool takes_force;
};

class ToolOutputs : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::copy_file(BIN + "/fault-module.so", dir / "payload.so");
        ASSERT_EQ(
            run({HSMPACK_TOOL, "pack", "--in", dir / "payload.so", "--out", dir / "module.hsm"}),
            0);
        ASSERT_EQ(run({SMTOOL_TOOL, "keygen", "--no-password", dir / "key"}), 0);
        ASSERT_EQ(run({SMTOOL_TOOL, "sign", "--key", dir / "key.key", "--in", dir / "module.hsm",
                       "--out", dir / "signed.vsm", "--release", "1"}),
                  0);
        ASSERT_EQ(run({SMTOOL_TOOL, "extract", dir / "signed.vsm", "--out", dir / "parts"}), 0);
        std::filesystem::create_directory(dir / "out");
    }
    int run(const std::vector<std::string> &args) {
        ProcessResult result = run_process(args, std::chrono::seconds(20));
        EXPECT_EQ(result.status, 0) << result.err;
        return result.status;
    }
    std::vector<Writer> writers() const {
        const std::string out = dir / "out";
        return {
            {"hsmpack pack",
             {HSMPACK_TOOL, "pack", "--in", dir / "payload.so", "--out", out + "/m.hsm"},
             out + "/m.hsm",
             true},
            {"smtool sign",
             {SMTOOL_TOOL, "sign", "--key", dir / "key.key", "--in", dir / "module.hsm", "--out",
              out + "/m.vsm", "--comment", "version=1"},
             out + "/m.vsm",
             true},
            {"smtool pack",
             {SMTOOL_TOOL, "pack", "--in", dir / "parts/signed.vsm.payload", "--minisig",
              dir / "parts/signed.vsm.payload.minisig", "--pub", dir / "key.pub", "--out",
              out + "/p.vsm"},
             out + "/p.vsm",
             true},
            {"smtool keygen, the secret key",
             {SMTOOL_TOOL, "keygen", "--no-password", out + "/new"},
             out + "/new.key",
             true},
            {"smtool keygen, the public key",
             {SMTOOL_TOOL, "keygen", "--no-password", out + "/new"},
             out + "/new.pub",
             true},
            {"smtool extract",
             {SMTOOL_TOOL, "extract", dir / "signed.vsm", "--out", out},
             out + "/signed.vsm.payload",
             false},
        };
    }

    TempDir dir;
};

// The kinds of file no output may replace, each made at path by the test itself: the device
// is a node of the test's own in its own folder (the numbers of /dev/null), never the system's.
struct Kind {
    const char *word;
    mode_t type;
};
const Kind kKinds[] = {{"a FIFO", S_IFIFO}, {"a device", S_IFCHR}, {"a folder", S_IFDIR}};

int make_node(const std::string &path, mode_t type) {
    if (type == S_IFDIR) {
        return mkdir(path.c_str(), 0700);
    }
    return mknod(path.c_str(), type | 0600, type == S_IFCHR ? makedev(1, 3) : 0);
}

TEST_F(ToolOutputs, APathThatIsNotARegularFileIsRefusedAndLeftAsItIs) {
    for (const Kind &kind : kKinds) {
        for (const Writer &writer : writers()) {
            for (bool force : {false, true}) {
                if (force && !writer.takes_force) {
                    continue;
                }
                SCOPED_TRACE(std::string(writer.name) + " onto " + kind.word +
                             (force ? " with --force" : ""));
                std::filesystem::remove_all(dir / "out");
                std::filesystem::create_directory(dir / "out");
                if (make_node(writer.target, kind.type) != 0) {
                    ASSERT_EQ(errno, EPERM) << "cannot make " << kind.word;
                    GTEST_SKIP() << "making " << kind.word << " is not permitted here";
                }
                const std::vector<std::string> before = itest::names_in(dir / "out");
                std::vector<std::string> args = writer.args;
                if (force) {
                    args.push_back("--force");
                }
                ProcessResult result = run_process(args, std::chrono::seconds(20));
                EXPECT_FALSE(result.timed_out);
                EXPECT_EQ(result.status, 1) << result.err;
                EXPECT_EQ(line_count(result.err), 1u) << result.err;
                EXPECT_NE(result.err.find(writer.target + " is " + kind.word +
                                          ", not a regular file; it is not replaced"),
                          std::string::npos)
                    << result.err;
                struct stat st {};
                ASSERT_EQ(lstat(writer.target.c_str(), &st), 0);
                EXPECT_EQ(st.st_mode & S_IFMT, kind.type) << "the node is still there";
                EXPECT_EQ(itest::names_in(dir / "out"), before) << "no temporary file left behind";
            }
        }
    }
}

// The write fails part way (a file size limit the tool runs under): the old file stays whole.
TEST_F(ToolOutputs, AWriteThatFailsLeavesTheOldFile) {
    for (const Writer &writer : writers()) {
        if (!writer.takes_force || std::string(writer.name).starts_with("smtool keygen")) {
            continue; // a key is smaller than the limit
        }
        SCOPED_TRACE(writer.name);
        std::filesystem::remove_all(dir / "out");
        std::filesystem::create_directory(dir / "out");
        itest::write_file(writer.target, "the old file");
        // SIGXFSZ ignored, so the write past the limit fails rather than ending the tool.
        std::string command = "trap '' XFSZ; ulimit -f 8; exec";
        for (const std::string &arg : writer.args) {
            command += " '" + arg + "'";
        }
        ProcessResult result = run_process({"/bin/sh", "-c", command + " --force"});
        EXPECT_EQ(result.status, 1) << result.err;
        EXPECT_NE(result.err.find("cannot write " + writer.target + ": File too large"),
                  std::string::npos)
            << result.err;
        EXPECT_EQ(read_file(writer.target), "the old file");
        EXPECT_EQ(itest::names_in(dir / "out").size(), 1u) << "no temporary file left behind";
    }
}

} // namespace tool_outputs_test
