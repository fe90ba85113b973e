// smtool as a process, on its own and together with the minisign tool in both directions.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run_process.h"

namespace {

using itest::ProcessResult;
using itest::read_file;
using itest::run_process;
using itest::TempDir;
using itest::write_file;

const std::string SMTOOL = std::string(BIN_DIR) + "/smtool";
const std::string MINISIGN = "/usr/bin/minisign";
// Runs a program in a session of its own: no controlling terminal, so password prompts
// read standard input (minisign) or are refused (smtool).
const std::string SETSID = "/usr/bin/setsid";

ProcessResult smtool(std::vector<std::string> args, const std::string &input = "") {
    args.insert(args.begin(), {SETSID, "--wait", SMTOOL});
    return run_process(args, std::chrono::seconds(60), input);
}

ProcessResult minisign(std::vector<std::string> args, const std::string &input = "") {
    args.insert(args.begin(), {SETSID, "--wait", MINISIGN});
    return run_process(args, std::chrono::seconds(60), input);
}

size_t line_count(const std::string &text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The key id from the comment line of a public key file.
std::string key_id_of(const std::string &pub_path) {
    std::string text = read_file(pub_path);
    std::string first = text.substr(0, text.find('\n'));
    return first.substr(first.rfind(' ') + 1);
}

std::string payload_bytes() {
    std::string payload = "\x7f"
                          "ELF";
    for (int i = 0; i < 70000; ++i) {
        payload += static_cast<char>((i * 131 + 7) & 0xFF);
    }
    return payload;
}

// A module file put together by hand: payload, signature text, its length, the magic.
std::string module_file(const std::string &payload, const std::string &text) {
    std::string module = payload + text;
    for (int i = 0; i < 4; ++i) {
        module += static_cast<char>((text.size() >> (8 * i)) & 0xFF);
    }
    return module + "SMODSIG1";
}

class Smtool : public ::testing::Test {
  protected:
    void SetUp() override { write_file(dir / "payload.bin", payload_bytes()); }

    void expect_verifies(const std::string &pub, const std::string &module,
                         const std::string &comment = "") {
        ProcessResult verified = smtool({"verify", "--pub", pub, module});
        EXPECT_EQ(verified.status, 0) << verified.err;
        EXPECT_NE(verified.out.find("key id: " + key_id_of(pub) + "\n"), std::string::npos)
            << verified.out;
        if (!comment.empty()) {
            EXPECT_NE(verified.out.find("trusted comment: " + comment + "\n"), std::string::npos)
                << verified.out;
        }
    }

    TempDir dir;
};

TEST_F(Smtool, KeygenSignVerifyRoundTrip) {
    ProcessResult made = smtool({"keygen", dir / "op", "--no-password"});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_NE(made.out.find(key_id_of(dir / "op.pub")), std::string::npos);
    struct stat st;
    ASSERT_EQ(stat((dir / "op.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(read_file(dir / "op.key").find("\nRWQAAEIy"), std::string::npos)
        << "algorithms Ed, none, B2";

    ProcessResult signed_ = smtool({"sign", "--key", dir / "op.key", "--in", dir / "payload.bin",
                                    "--out", dir / "store.vsm", "--comment", "store 1.2.3"});
    ASSERT_EQ(signed_.status, 0) << signed_.err;
    expect_verifies(dir / "op.pub", dir / "store.vsm", "store 1.2.3");
    std::string module = read_file(dir / "store.vsm");
    EXPECT_EQ(module.substr(0, payload_bytes().size()), payload_bytes());

    ProcessResult shown = smtool({"inspect", dir / "store.vsm"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_NE(shown.out.find("payload size: " + std::to_string(payload_bytes().size()) + "\n"),
              std::string::npos);
    EXPECT_NE(shown.out.find("algorithm: ED"), std::string::npos);
    EXPECT_NE(shown.out.find("key id: " + key_id_of(dir / "op.pub")), std::string::npos);
    EXPECT_NE(shown.out.find("trusted comment: store 1.2.3\n"), std::string::npos);

    module[1000] = static_cast<char>(module[1000] ^ 1);
    write_file(dir / "tampered.vsm", module);
    ProcessResult refused = smtool({"verify", "--pub", dir / "op.pub", dir / "tampered.vsm"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "smtool: " + dir / "tampered.vsm" + ": signature does not verify\n");

    ASSERT_EQ(smtool({"keygen", dir / "other", "--no-password"}).status, 0);
    refused = smtool({"verify", "--pub", dir / "other.pub", dir / "store.vsm"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("key id does not match"), std::string::npos) << refused.err;
}

TEST_F(Smtool, KeygenRefusesToReplaceKeysUnlessForced) {
    ASSERT_EQ(smtool({"keygen", dir / "op", "--no-password"}).status, 0);
    std::string key = read_file(dir / "op.key");
    ProcessResult again = smtool({"keygen", dir / "op", "--no-password"});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(line_count(again.err), 1u) << again.err;
    EXPECT_EQ(read_file(dir / "op.key"), key);
    ASSERT_EQ(smtool({"keygen", dir / "op", "--no-password", "--force"}).status, 0);
    EXPECT_NE(read_file(dir / "op.key"), key);
}

TEST_F(Smtool, SignsWithAKeyMadeByMinisign) {
    ProcessResult made = minisign({"-G", "-W", "-p", dir / "ms.pub", "-s", dir / "ms.key"});
    ASSERT_EQ(made.status, 0) << made.err;
    ProcessResult signed_ = smtool(
        {"sign", "--key", dir / "ms.key", "--in", dir / "payload.bin", "--out", dir / "store.vsm"});
    ASSERT_EQ(signed_.status, 0) << signed_.err;
    expect_verifies(dir / "ms.pub", dir / "store.vsm");
}

TEST_F(Smtool, PacksASignatureMadeByMinisignWithAnSmtoolKey) {
    ASSERT_EQ(smtool({"keygen", dir / "op", "--no-password"}).status, 0);
    ProcessResult sig = minisign(
        {"-S", "-W", "-s", dir / "op.key", "-m", dir / "payload.bin", "-t", "packed by hand"});
    ASSERT_EQ(sig.status, 0) << sig.err;
    ProcessResult packed = smtool({"pack", "--in", dir / "payload.bin", "--minisig",
                                   dir / "payload.bin.minisig", "--out", dir / "store.vsm"});
    ASSERT_EQ(packed.status, 0) << packed.err;
    expect_verifies(dir / "op.pub", dir / "store.vsm", "packed by hand");

    // A legacy signature (of the raw file rather than its hash) is refused.
    ASSERT_EQ(minisign({"-S", "-l", "-W", "-s", dir / "op.key", "-m", dir / "payload.bin", "-x",
                        dir / "legacy.minisig"})
                  .status,
              0);
    ProcessResult legacy = smtool({"pack", "--in", dir / "payload.bin", "--minisig",
                                   dir / "legacy.minisig", "--out", dir / "legacy.vsm"});
    EXPECT_EQ(legacy.status, 1);
    EXPECT_NE(legacy.err.find("legacy algorithm Ed refused"), std::string::npos) << legacy.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "legacy.vsm"));
}

TEST_F(Smtool, MinisignVerifiesWhatSmtoolSigned) {
    ASSERT_EQ(smtool({"keygen", dir / "op", "--no-password"}).status, 0);
    ASSERT_EQ(smtool({"sign", "--key", dir / "op.key", "--in", dir / "payload.bin", "--out",
                      dir / "store.vsm", "--comment", "for minisign"})
                  .status,
              0);
    ProcessResult extracted = smtool({"extract", dir / "store.vsm", "--out", dir / "out"});
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    EXPECT_EQ(read_file(dir / "out/store.vsm.payload"), payload_bytes());
    ProcessResult checked =
        minisign({"-V", "-m", dir / "out/store.vsm.payload", "-p", dir / "op.pub"});
    EXPECT_EQ(checked.status, 0) << checked.err;
    EXPECT_NE(checked.out.find("for minisign"), std::string::npos) << checked.out;
}

// Slow by design: each use of an encrypted key runs scrypt at minisign's cost.
TEST_F(Smtool, EncryptedKeysWorkWithAPasswordFileAndWithMinisign) {
    write_file(dir / "password", "correct horse\n");
    ProcessResult made = smtool({"keygen", dir / "op", "--password-file", dir / "password"});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_NE(made.err.find("deriving the key from the password"), std::string::npos) << made.err;
    std::string key = read_file(dir / "op.key");
    EXPECT_EQ(key.find("correct horse"), std::string::npos);
    EXPECT_NE(key.find("\nRWRTY0Iy"), std::string::npos) << "algorithms Ed, Sc (scrypt), B2";

    ProcessResult signed_ =
        smtool({"sign", "--key", dir / "op.key", "--in", dir / "payload.bin", "--out",
                dir / "store.vsm", "--password-file", dir / "password"});
    ASSERT_EQ(signed_.status, 0) << signed_.err;
    EXPECT_NE(signed_.err.find("deriving the key from the password"), std::string::npos)
        << signed_.err;
    expect_verifies(dir / "op.pub", dir / "store.vsm");

    write_file(dir / "wrong", "battery staple\n");
    write_file(dir / "kept.vsm", "a good module");
    ProcessResult wrong = smtool({"sign", "--key", dir / "op.key", "--in", dir / "payload.bin",
                                  "--out", dir / "kept.vsm", "--password-file", dir / "wrong"});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.err.find("wrong password"), std::string::npos) << wrong.err;
    EXPECT_EQ(read_file(dir / "kept.vsm"), "a good module");

    // minisign opens the same key, its password given on standard input.
    ProcessResult sig =
        minisign({"-S", "-s", dir / "op.key", "-m", dir / "payload.bin"}, "correct horse\n");
    ASSERT_EQ(sig.status, 0) << sig.err;
    ASSERT_EQ(smtool({"pack", "--in", dir / "payload.bin", "--minisig", dir / "payload.bin.minisig",
                      "--out", dir / "packed.vsm"})
                  .status,
              0);
    expect_verifies(dir / "op.pub", dir / "packed.vsm");
}

TEST_F(Smtool, SignsAVersionThatVerifyAndInspectShow) {
    ASSERT_EQ(smtool({"keygen", dir / "op", "--no-password"}).status, 0);
    ProcessResult signed_ =
        smtool({"sign", "--key", dir / "op.key", "--in", dir / "payload.bin", "--out",
                dir / "store.vsm", "--comment", "store 1.4", "--version", "2147483647"});
    ASSERT_EQ(signed_.status, 0) << signed_.err;
    expect_verifies(dir / "op.pub", dir / "store.vsm", "version=2147483647 store 1.4");
    ProcessResult verified = smtool({"verify", "--pub", dir / "op.pub", dir / "store.vsm"});
    EXPECT_NE(verified.out.find("\nversion: 2147483647\n"), std::string::npos) << verified.out;
    ProcessResult shown = smtool({"inspect", dir / "store.vsm"});
    EXPECT_NE(shown.out.find("\nversion: 2147483647\n"), std::string::npos) << shown.out;

    // Without --version the default comment gets none, and the module has version 0.
    ASSERT_EQ(smtool({"sign", "--key", dir / "op.key", "--in", dir / "payload.bin", "--out",
                      dir / "plain.vsm"})
                  .status,
              0);
    verified = smtool({"verify", "--pub", dir / "op.pub", dir / "plain.vsm"});
    EXPECT_EQ(verified.status, 0) << verified.err;
    EXPECT_NE(verified.out.find("\nversion: 0\n"), std::string::npos) << verified.out;
}

TEST_F(Smtool, ReadsTheVersionOfAMinisignTrustedComment) {
    ASSERT_EQ(smtool({"keygen", dir / "op", "--no-password"}).status, 0);
    ASSERT_EQ(minisign({"-S", "-W", "-s", dir / "op.key", "-m", dir / "payload.bin", "-t",
                        "version=12 store 1.4"})
                  .status,
              0);
    ProcessResult packed = smtool({"pack", "--in", dir / "payload.bin", "--minisig",
                                   dir / "payload.bin.minisig", "--out", dir / "store.vsm"});
    ASSERT_EQ(packed.status, 0) << packed.err;
    ProcessResult verified = smtool({"verify", "--pub", dir / "op.pub", dir / "store.vsm"});
    EXPECT_EQ(verified.status, 0) << verified.err;
    EXPECT_NE(verified.out.find("\nversion: 12\n"), std::string::npos) << verified.out;

    // Two versions are ambiguous: pack makes no such module, and verify refuses one made by
    // hand while inspect shows why.
    ASSERT_EQ(minisign({"-S", "-W", "-s", dir / "op.key", "-m", dir / "payload.bin", "-x",
                        dir / "twice.minisig", "-t", "version=12 store version=13"})
                  .status,
              0);
    ProcessResult refused = smtool({"pack", "--in", dir / "payload.bin", "--minisig",
                                    dir / "twice.minisig", "--out", dir / "twice.vsm"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("version= field is malformed"), std::string::npos) << refused.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "twice.vsm"));

    write_file(dir / "twice.vsm", module_file(payload_bytes(), read_file(dir / "twice.minisig")));
    refused = smtool({"verify", "--pub", dir / "op.pub", dir / "twice.vsm"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(line_count(refused.err), 1u) << refused.err;
    EXPECT_NE(refused.err.find("version= field is malformed"), std::string::npos) << refused.err;
    EXPECT_EQ(refused.out, "");
    ProcessResult shown = smtool({"inspect", dir / "twice.vsm"});
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_NE(shown.out.find("\nversion: malformed, refused"), std::string::npos) << shown.out;
}

TEST_F(Smtool, TextFromTheModuleReachesTheTerminalEscaped) {
    ASSERT_EQ(smtool({"keygen", dir / "op", "--no-password"}).status, 0);
    // Clearing the screen, a backspace, an invalid byte, a C1 control, a reordering mark, a
    // backslash; plain UTF-8 and tabs pass as they are.
    const std::string comment =
        "store\t1.4 \x1b[2J\bkey id: 0 \xff \xc2\x9b \xe2\x80\xae a\\b Grüße";
    const std::string shown_comment =
        "store\t1.4 \\x1B[2J\\x08key id: 0 \\xFF \\u009B \\u202E a\\\\b Grüße";
    ASSERT_EQ(smtool({"sign", "--key", dir / "op.key", "--in", dir / "payload.bin", "--out",
                      dir / "store.vsm", "--comment", comment})
                  .status,
              0);
    ProcessResult verified = smtool({"verify", "--pub", dir / "op.pub", dir / "store.vsm"});
    EXPECT_EQ(verified.status, 0) << verified.err;
    EXPECT_NE(verified.out.find("\ntrusted comment: " + shown_comment + "\n"), std::string::npos)
        << verified.out;

    // The untrusted comment is anyone's to change: a terminal title and a forged line.
    ASSERT_EQ(smtool({"extract", dir / "store.vsm", "--out", dir / "out"}).status, 0);
    std::string text = read_file(dir / "out/store.vsm.payload.minisig");
    text = "untrusted comment: \x1b]0;title\x07\rtrusted comment: forged" +
           text.substr(text.find('\n'));
    write_file(dir / "forged.vsm", module_file(payload_bytes(), text));
    ProcessResult shown = smtool({"inspect", dir / "forged.vsm"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_NE(
        shown.out.find("\nuntrusted comment: \\x1B]0;title\\x07\\x0Dtrusted comment: forged\n"),
        std::string::npos)
        << shown.out;
    EXPECT_NE(shown.out.find("\ntrusted comment: " + shown_comment + "\n"), std::string::npos)
        << shown.out;
    for (char c : shown.out) {
        EXPECT_TRUE(c == '\n' || c == '\t' || static_cast<unsigned char>(c) >= 0x20) << shown.out;
    }
}

TEST_F(Smtool, ASecretKeyOtherUsersCanReachIsRefused) {
    ASSERT_EQ(smtool({"keygen", dir / "op", "--no-password"}).status, 0);
    const std::string key = dir / "op.key";
    for (auto mode : {0644, 0640, 0604, 0620, 0602}) {
        ASSERT_EQ(chmod(key.c_str(), static_cast<mode_t>(mode)), 0);
        ProcessResult refused =
            smtool({"sign", "--key", key, "--in", dir / "payload.bin", "--out", dir / "store.vsm"});
        EXPECT_EQ(refused.status, 1) << std::oct << mode;
        EXPECT_EQ(line_count(refused.err), 1u) << refused.err;
        EXPECT_NE(refused.err.find("chmod 600 " + key + "\n"), std::string::npos) << refused.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "store.vsm"));
    }
    ASSERT_EQ(chmod(key.c_str(), 0400), 0);
    ProcessResult signed_ =
        smtool({"sign", "--key", key, "--in", dir / "payload.bin", "--out", dir / "store.vsm"});
    EXPECT_EQ(signed_.status, 0) << signed_.err;
}

TEST_F(Smtool, ATooLargePayloadIsRefusedBeforeAnythingElse) {
    ASSERT_EQ(smtool({"keygen", dir / "op", "--no-password"}).status, 0);
    ASSERT_EQ(minisign({"-S", "-W", "-s", dir / "op.key", "-m", dir / "payload.bin"}).status, 0);
    // 2 GiB without the disk space: a sparse file.
    write_file(dir / "huge.bin", "");
    std::filesystem::resize_file(dir / "huge.bin", uintmax_t{1} << 31);
    // The key and the output place are bad as well: the size is the first thing checked.
    const std::vector<std::vector<std::string>> cases = {
        {"sign", "--key", dir / "missing.key", "--in", dir / "huge.bin", "--out",
         dir / "no-dir/store.vsm"},
        {"pack", "--in", dir / "huge.bin", "--minisig", dir / "payload.bin.minisig", "--out",
         dir / "no-dir/store.vsm"},
    };
    for (const auto &args : cases) {
        ProcessResult refused = smtool(args);
        EXPECT_EQ(refused.status, 1) << args[0];
        EXPECT_EQ(refused.err,
                  "smtool: " + dir / "huge.bin" + " is too large for a module (2 GiB at most)\n");
    }
}

TEST_F(Smtool, AskingForAPasswordWithoutATerminalIsAClearError) {
    ProcessResult made = smtool({"keygen", dir / "op"});
    EXPECT_EQ(made.status, 1);
    EXPECT_EQ(line_count(made.err), 1u) << made.err;
    EXPECT_NE(made.err.find("no terminal"), std::string::npos) << made.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "op.key"));
    EXPECT_FALSE(std::filesystem::exists(dir / "op.pub"));
}

TEST_F(Smtool, BadFilesFailWithOneLineAndLeaveOutputsAlone) {
    ASSERT_EQ(smtool({"keygen", dir / "op", "--no-password"}).status, 0);
    write_file(dir / "kept.vsm", "a good module");
    write_file(dir / "garbage.pub", "untrusted comment: x\nnot a key\n");
    const std::vector<std::vector<std::string>> cases = {
        {"sign", "--key", dir / "op.key", "--in", dir / "missing.bin", "--out", dir / "kept.vsm"},
        {"sign", "--key", dir / "missing.key", "--in", dir / "payload.bin", "--out",
         dir / "kept.vsm"},
        {"sign", "--key", dir / "op.pub", "--in", dir / "payload.bin", "--out", dir / "kept.vsm"},
        {"sign", "--key", dir / "op.key", "--in", dir / "payload.bin", "--out", dir / "kept.vsm",
         "--version", "3", "--comment", "store version=3"},
        {"sign", "--key", dir / "op.key", "--in", dir / "payload.bin", "--out", dir / "kept.vsm",
         "--comment", "store version=1.4"},
        {"pack", "--in", dir / "payload.bin", "--minisig", dir / "op.pub", "--out",
         dir / "kept.vsm"},
        {"verify", "--pub", dir / "op.pub", dir / "payload.bin"},
        {"verify", "--pub", dir / "garbage.pub", dir / "kept.vsm"},
        {"verify", "--pub", dir / "op.pub", dir / "missing.vsm"},
        {"inspect", dir / "payload.bin"},
        {"extract", dir / "kept.vsm", "--out", dir / "out"},
    };
    for (const auto &args : cases) {
        ProcessResult result = smtool(args);
        EXPECT_EQ(result.status, 1) << args[0] << " " << args[2] << ": " << result.err;
        EXPECT_EQ(line_count(result.err), 1u) << result.err;
        EXPECT_EQ(result.err.rfind("smtool: ", 0), 0u) << result.err;
    }
    EXPECT_EQ(read_file(dir / "kept.vsm"), "a good module");
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir.path())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"garbage.pub", "kept.vsm", "op.key", "op.pub",
                                               "payload.bin"}))
        << "no temporary file is left behind";
    ProcessResult refused = smtool({"verify", "--pub", dir / "op.pub", dir / "payload.bin"});
    EXPECT_EQ(refused.err, "smtool: " + dir / "payload.bin" + ": no signature block\n");
}

TEST_F(Smtool, BadArgumentsGiveStatusTwoAndOneLine) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"keygen"},
        {"keygen", dir / "op", "--no-password", "--password-file", dir / "pw"},
        {"sign", "--key", dir / "op.key"},
        {"sign", "--key", dir / "op.key", "--in", dir / "p", "--out", dir / "m", "--bogus"},
        {"sign", "--key", dir / "op.key", "--in", dir / "p", "--out", dir / "m", "--version"},
        {"sign", "--key", dir / "op.key", "--in", dir / "p", "--out", dir / "m", "--version", "-1"},
        {"sign", "--key", dir / "op.key", "--in", dir / "p", "--out", dir / "m", "--version",
         "2147483648"},
        {"sign", "--key", dir / "op.key", "--in", dir / "p", "--out", dir / "m", "--version",
         "012"},
        {"sign", "--key", dir / "op.key", "--in", dir / "p", "--out", dir / "m", "--version",
         "1.4"},
        {"pack", "--in", dir / "p", "--out", dir / "m"},
        {"verify", dir / "m"},
        {"inspect"},
        {"extract", dir / "m"},
    };
    for (const auto &args : cases) {
        ProcessResult result = smtool(args);
        std::string shown = args.empty() ? "(none)" : args[0];
        EXPECT_EQ(result.status, 2) << shown << ": " << result.err;
        EXPECT_EQ(line_count(result.err), 1u) << shown << ": " << result.err;
        EXPECT_EQ(result.err.rfind("smtool: ", 0), 0u) << result.err;
    }
    EXPECT_EQ(smtool({"--help"}).status, 0);
}

} // namespace
