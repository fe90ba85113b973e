// smtool as a process, on its own and together with the minisign tool in both directions.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/run_process.h"

namespace smtool_test {

using itest::line_count;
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

// Runs smtool without a terminal. setsid may fork and return at once, so --wait is needed to get
// smtool's own exit status. The limit of 60 s leaves time for the slow key derivation, and input
// becomes standard input, empty unless given.
ProcessResult smtool(std::vector<std::string> args, const std::string &input = "") {
    args.insert(args.begin(), {SETSID, "--wait", SMTOOL});
    return run_process(args, std::chrono::seconds(60), input);
}

// The same for minisign. Having no terminal matters more here, as it makes minisign read a
// password from the input given.
ProcessResult minisign(std::vector<std::string> args, const std::string &input = "") {
    args.insert(args.begin(), {SETSID, "--wait", MINISIGN});
    return run_process(args, std::chrono::seconds(60), input);
}

// The key id from the comment line of a public key file.
std::string key_id_of(const std::string &pub_path) {
    // Takes the last word of the first line. In a file with several keys this is the id of the
    // first one. A line without a space would come back whole, since npos + 1 is 0.
    std::string text = read_file(pub_path);
    std::string first = text.substr(0, text.find('\n'));
    return first.substr(first.rfind(' ') + 1);
}

// Makes the same 70004 bytes on every call, so tests can compare with a new call and need not keep
// a copy. The four bytes at the front are the ELF magic.
std::string payload_bytes() {
    std::string payload = "\x7f"
                          "ELF";
    for (int i = 0; i < 70000; ++i) {
        // 131 is odd, so the low byte takes all 256 values before it repeats: 7, 138, 13 and so
        // on. Zero bytes, line ends and bytes above 0x7F thus all occur in the payload.
        payload += static_cast<char>((i * 131 + 7) & 0xFF);
    }
    return payload;
}

// A module file put together by hand: payload, signature text, its length, the magic.
std::string module_file(const std::string &payload, const std::string &text) {
    // No check is made of the text or of its match with the payload. That is the point: the tests
    // use this for modules that smtool itself refuses to make.
    std::string module = payload + text;
    for (int i = 0; i < 4; ++i) {
        // Writes the length as four bytes, the lowest first. For a text of 300 bytes (0x12C) they
        // are 2C 01 00 00.
        module += static_cast<char>((text.size() >> (8 * i)) & 0xFF);
    }
    // The eight letters end the file, so with the length before them the last 12 bytes are enough
    // to find where the signature text begins.
    return module + "SMODSIG1";
}

// Gives each test its own folder with the payload in it, as googletest makes a new fixture object
// for every test. Keys, modules and signatures are made by the tests themselves.
class Smtool : public ::testing::Test {
  protected:
    void SetUp() override { write_file(dir / "payload.bin", payload_bytes()); }

    // Checks that a module verifies against a public key file and shows that key's id and, if
    // given, the comment. Its checks are not fatal, so the calling test goes on after a failure.
    // pub should begin with the signing key, since key_id_of reads the first.
    void expect_verifies(const std::string &pub, const std::string &module,
                         const std::string &comment = "") {
        ProcessResult verified = smtool({"verify", "--pub", pub, module});
        EXPECT_EQ(verified.status, 0) << verified.err;
        EXPECT_NE(verified.out.find("key id: " + key_id_of(pub) + "\n"), std::string::npos)
            << verified.out;
        // An empty comment means that it is not checked, for tests where the text holds something
        // they can't know beforehand. Otherwise it has to match up to the end of its line.
        if (!comment.empty()) {
            EXPECT_NE(verified.out.find("trusted comment: " + comment + "\n"), std::string::npos)
                << verified.out;
        }
    }

    TempDir dir;
};

// Follows one key and one module through keygen, sign, verify and inspect, and then through two
// refusals: a changed payload and a different key.
TEST_F(Smtool, KeygenSignVerifyRoundTrip) {
    // The name given is a stem: keygen writes op.pub and op.key.
    ProcessResult made = smtool({"keygen", dir / "op", "--no-password"});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_NE(made.out.find(key_id_of(dir / "op.pub")), std::string::npos);
    struct stat st;
    ASSERT_EQ(stat((dir / "op.key").c_str(), &st), 0);
    // The mask leaves the permission bits and drops the file type, which st_mode also holds. Just
    // the owner may read and write the secret key.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Base64 turns three bytes into four characters, so these eight characters fix the first six
    // bytes of the key: three algorithm names of two letters. The newline ties them to the start
    // of a line.
    EXPECT_NE(read_file(dir / "op.key").find("\nRWQAAEIy"), std::string::npos)
        << "algorithms Ed, none, B2";

    // The name ends in an underscore because signed is a keyword.
    ProcessResult signed_ =
        smtool({"sign", "--key", dir / "op.key", "--in", dir / "payload.bin", "--out",
                dir / "store.vsm", "--comment", "store 1.2.3", "--no-version"});
    ASSERT_EQ(signed_.status, 0) << signed_.err;
    expect_verifies(dir / "op.pub", dir / "store.vsm", "store 1.2.3");
    std::string module = read_file(dir / "store.vsm");
    // The payload stands unchanged at the front of the module, and the signature block follows it.
    EXPECT_EQ(module.substr(0, payload_bytes().size()), payload_bytes());

    ProcessResult shown = smtool({"inspect", dir / "store.vsm"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_NE(shown.out.find("payload size: " + std::to_string(payload_bytes().size()) + "\n"),
              std::string::npos);
    EXPECT_NE(shown.out.find("algorithm: ED"), std::string::npos);
    EXPECT_NE(shown.out.find("key id: " + key_id_of(dir / "op.pub")), std::string::npos);
    EXPECT_NE(shown.out.find("trusted comment: store 1.2.3\n"), std::string::npos);

    // Flips one bit of byte 1000, well inside the 70004 bytes of payload. The block at the end
    // stays intact, so the refusal has to come from the signature itself and not from the file's
    // form.
    module[1000] = static_cast<char>(module[1000] ^ 1);
    write_file(dir / "tampered.vsm", module);
    ProcessResult refused = smtool({"verify", "--pub", dir / "op.pub", dir / "tampered.vsm"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "smtool: " + dir / "tampered.vsm" + ": signature does not verify\n");

    // The second key pair is as valid as the first. The message must name both ids, which a person
    // needs to find the right file, and not just say that the signature fails.
    ASSERT_EQ(smtool({"keygen", dir / "other", "--no-password"}).status, 0);
    refused = smtool({"verify", "--pub", dir / "other.pub", dir / "store.vsm"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "smtool: " + dir / "store.vsm" +
                               ": key id does not match: signed with key " +
                               key_id_of(dir / "op.pub") + ", " + dir / "other.pub" + " is key " +
                               key_id_of(dir / "other.pub") + "\n");
}

// Losing a secret key can't be undone, so keygen on an existing name must change nothing until
// --force is given.
TEST_F(Smtool, KeygenRefusesToReplaceKeysUnlessForced) {
    ASSERT_EQ(smtool({"keygen", dir / "op", "--no-password"}).status, 0);
    std::string key = read_file(dir / "op.key");
    ProcessResult again = smtool({"keygen", dir / "op", "--no-password"});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(line_count(again.err), 1u) << again.err;
    // The bytes are compared and not just the file's presence: a new key written over the old one
    // would also be there.
    EXPECT_EQ(read_file(dir / "op.key"), key);
    ASSERT_EQ(smtool({"keygen", dir / "op", "--no-password", "--force"}).status, 0);
    // A forced run makes a new random key, so the content has to differ.
    EXPECT_NE(read_file(dir / "op.key"), key);
}

// The first direction of working with minisign: its unencrypted key file must serve smtool for
// signing.
TEST_F(Smtool, SignsWithAKeyMadeByMinisign) {
    ProcessResult made = minisign({"-G", "-W", "-p", dir / "ms.pub", "-s", dir / "ms.key"});
    ASSERT_EQ(made.status, 0) << made.err;
    ProcessResult signed_ = smtool({"sign", "--key", dir / "ms.key", "--in", dir / "payload.bin",
                                    "--out", dir / "store.vsm", "--release", "1"});
    ASSERT_EQ(signed_.status, 0) << signed_.err;
    // Without a comment argument, as sign was given none and its default text is not fixed by this
    // test.
    expect_verifies(dir / "ms.pub", dir / "store.vsm");
}

// The other direction: minisign signs the payload with smtool's key, and pack joins the two files
// into a module.
TEST_F(Smtool, PacksASignatureMadeByMinisignWithAnSmtoolKey) {
    ASSERT_EQ(smtool({"keygen", dir / "op", "--no-password"}).status, 0);
    // Without -x minisign writes the signature beside the payload, as payload.bin.minisig, and
    // pack reads it from there.
    ProcessResult sig = minisign(
        {"-S", "-W", "-s", dir / "op.key", "-m", dir / "payload.bin", "-t", "packed by hand"});
    ASSERT_EQ(sig.status, 0) << sig.err;
    // A trusted comment without version=N packs only when that is meant.
    ProcessResult packed =
        smtool({"pack", "--in", dir / "payload.bin", "--minisig", dir / "payload.bin.minisig",
                "--pub", dir / "op.pub", "--out", dir / "store.vsm", "--no-version"});
    // Fatal, because the next check reads the module that pack has made.
    ASSERT_EQ(packed.status, 0) << packed.err;
    expect_verifies(dir / "op.pub", dir / "store.vsm", "packed by hand");

    // A legacy signature (of the raw file rather than its hash) is refused.
    ASSERT_EQ(minisign({"-S", "-l", "-W", "-s", dir / "op.key", "-m", dir / "payload.bin", "-x",
                        dir / "legacy.minisig"})
                  .status,
              0);
    // Neither --no-version nor a version=N is given here, and still the answer must be about the
    // algorithm. That refusal therefore has to come before a complaint about the version.
    ProcessResult legacy =
        smtool({"pack", "--in", dir / "payload.bin", "--minisig", dir / "legacy.minisig", "--pub",
                dir / "op.pub", "--out", dir / "legacy.vsm"});
    EXPECT_EQ(legacy.status, 1);
    EXPECT_NE(legacy.err.find("legacy algorithm Ed refused"), std::string::npos) << legacy.err;
    // A refused pack must not leave a module behind, not even a part of one.
    EXPECT_FALSE(std::filesystem::exists(dir / "legacy.vsm"));
}

// Takes a module apart again and has minisign check the parts, so smtool is not the only judge of
// its own signatures.
TEST_F(Smtool, MinisignVerifiesWhatSmtoolSigned) {
    ASSERT_EQ(smtool({"keygen", dir / "op", "--no-password"}).status, 0);
    ASSERT_EQ(smtool({"sign", "--key", dir / "op.key", "--in", dir / "payload.bin", "--out",
                      dir / "store.vsm", "--comment", "for minisign", "--release", "2"})
                  .status,
              0);
    // The folder out does not exist before this call. extract makes it and writes the payload and
    // its .minisig there, both named after the module.
    ProcessResult extracted = smtool({"extract", dir / "store.vsm", "--out", dir / "out"});
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    EXPECT_EQ(read_file(dir / "out/store.vsm.payload"), payload_bytes());
    // No signature file is named: minisign looks for the payload's name with .minisig added, so
    // the names that extract chooses matter.
    ProcessResult checked =
        minisign({"-V", "-m", dir / "out/store.vsm.payload", "-p", dir / "op.pub"});
    EXPECT_EQ(checked.status, 0) << checked.err;
    // The comment has to survive the way through the module, and minisign shows it after a
    // successful check.
    EXPECT_NE(checked.out.find("for minisign"), std::string::npos) << checked.out;
}

// Slow by design: each use of an encrypted key runs scrypt at minisign's cost.
TEST_F(Smtool, EncryptedKeysWorkWithAPasswordFileAndWithMinisign) {
    // The line end is not part of the password. minisign is later given the same line on standard
    // input and must open the same key.
    write_file(dir / "password", "correct horse\n");
    ProcessResult made = smtool({"keygen", dir / "op", "--password-file", dir / "password"});
    ASSERT_EQ(made.status, 0) << made.err;
    // The derivation takes long enough to look like a hang, so both keygen and sign have to say
    // what they are doing. It goes to standard error, which keeps standard output for results.
    EXPECT_NE(made.err.find("deriving the key from the password"), std::string::npos) << made.err;
    std::string key = read_file(dir / "op.key");
    // The password must not appear in the file that it protects.
    EXPECT_EQ(key.find("correct horse"), std::string::npos);
    // The same test of the first six bytes as for an open key; the middle name now stands for the
    // key derivation.
    EXPECT_NE(key.find("\nRWRTY0Iy"), std::string::npos) << "algorithms Ed, Sc (scrypt), B2";

    ProcessResult signed_ =
        smtool({"sign", "--key", dir / "op.key", "--in", dir / "payload.bin", "--out",
                dir / "store.vsm", "--password-file", dir / "password", "--release", "1"});
    ASSERT_EQ(signed_.status, 0) << signed_.err;
    EXPECT_NE(signed_.err.find("deriving the key from the password"), std::string::npos)
        << signed_.err;
    expect_verifies(dir / "op.pub", dir / "store.vsm");

    write_file(dir / "wrong", "battery staple\n");
    // A module is already there and --force allows it to be replaced. A wrong password must still
    // leave it untouched, so sign may not empty or open the output for writing before the key is
    // open.
    write_file(dir / "kept.vsm", "a good module");
    ProcessResult wrong =
        smtool({"sign", "--key", dir / "op.key", "--in", dir / "payload.bin", "--out",
                dir / "kept.vsm", "--password-file", dir / "wrong", "--release", "1", "--force"});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.err.find("wrong password"), std::string::npos) << wrong.err;
    EXPECT_EQ(read_file(dir / "kept.vsm"), "a good module");

    // minisign opens the same key, its password given on standard input.
    ProcessResult sig =
        minisign({"-S", "-s", dir / "op.key", "-m", dir / "payload.bin", "-t", "version=2 by hand"},
                 "correct horse\n");
    ASSERT_EQ(sig.status, 0) << sig.err;
    // No --no-version is needed here, because the comment given to minisign holds version=2.
    ASSERT_EQ(smtool({"pack", "--in", dir / "payload.bin", "--minisig", dir / "payload.bin.minisig",
                      "--pub", dir / "op.pub", "--out", dir / "packed.vsm"})
                  .status,
              0);
    expect_verifies(dir / "op.pub", dir / "packed.vsm");
}

// Signs with the largest version allowed, 2147483647 (2^31 - 1), and then with none at all, to see
// how each is shown.
TEST_F(Smtool, SignsAVersionThatVerifyAndInspectShow) {
    ASSERT_EQ(smtool({"keygen", dir / "op", "--no-password"}).status, 0);
    ProcessResult signed_ =
        smtool({"sign", "--key", dir / "op.key", "--in", dir / "payload.bin", "--out",
                dir / "store.vsm", "--comment", "store 1.4", "--release", "2147483647"});
    ASSERT_EQ(signed_.status, 0) << signed_.err;
    // The release number is put in front of the given comment as version=N, so it is covered by
    // the signature together with the text.
    expect_verifies(dir / "op.pub", dir / "store.vsm", "version=2147483647 store 1.4");
    ProcessResult verified = smtool({"verify", "--pub", dir / "op.pub", dir / "store.vsm"});
    // The newline in front asks for a line of its own. The comment's version= field alone would
    // not satisfy this.
    EXPECT_NE(verified.out.find("\nversion: 2147483647\n"), std::string::npos) << verified.out;
    ProcessResult shown = smtool({"inspect", dir / "store.vsm"});
    EXPECT_NE(shown.out.find("\nversion: 2147483647\n"), std::string::npos) << shown.out;

    // With --no-version the default comment gets none, the module has version 0, and sign
    // says what that means on a phone.
    ProcessResult plain = smtool({"sign", "--key", dir / "op.key", "--in", dir / "payload.bin",
                                  "--out", dir / "plain.vsm", "--no-version"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    // Compared as a whole: the warning is one line and nothing else is printed, and the status is
    // still 0 because a module without a version is permitted when asked for.
    EXPECT_EQ(plain.err, "smtool: " + dir / "plain.vsm" +
                             " has no version, so it counts as 0: a phone that has recorded a "
                             "higher version refuses it as older\n");
    verified = smtool({"verify", "--pub", dir / "op.pub", dir / "plain.vsm"});
    // verify accepts version 0. What it means for a phone with a higher one is left to the warning
    // at signing.
    EXPECT_EQ(verified.status, 0) << verified.err;
    EXPECT_NE(verified.out.find("\nversion: 0\n"), std::string::npos) << verified.out;
}

// Follows the version field of a comment that smtool did not write: first a good one, then one
// with two versions, through pack, verify and inspect, as text and as JSON.
TEST_F(Smtool, ReadsTheVersionOfAMinisignTrustedComment) {
    ASSERT_EQ(smtool({"keygen", dir / "op", "--no-password"}).status, 0);
    ASSERT_EQ(minisign({"-S", "-W", "-s", dir / "op.key", "-m", dir / "payload.bin", "-t",
                        "version=12 store 1.4"})
                  .status,
              0);
    ProcessResult packed =
        smtool({"pack", "--in", dir / "payload.bin", "--minisig", dir / "payload.bin.minisig",
                "--pub", dir / "op.pub", "--out", dir / "store.vsm"});
    ASSERT_EQ(packed.status, 0) << packed.err;
    ProcessResult verified = smtool({"verify", "--pub", dir / "op.pub", dir / "store.vsm"});
    EXPECT_EQ(verified.status, 0) << verified.err;
    // pack takes the number from minisign's comment, so no option has to repeat it.
    EXPECT_NE(verified.out.find("\nversion: 12\n"), std::string::npos) << verified.out;

    // Two versions are ambiguous: pack makes no such module, and verify refuses one made by
    // hand while inspect shows why.
    ASSERT_EQ(minisign({"-S", "-W", "-s", dir / "op.key", "-m", dir / "payload.bin", "-x",
                        dir / "twice.minisig", "-t", "version=12 store version=13"})
                  .status,
              0);
    // The signature itself is good; pack still has to read the comment and refuse it before
    // writing.
    ProcessResult refused =
        smtool({"pack", "--in", dir / "payload.bin", "--minisig", dir / "twice.minisig", "--pub",
                dir / "op.pub", "--out", dir / "twice.vsm"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("version= field is malformed"), std::string::npos) << refused.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "twice.vsm"));

    // The payload and the signature belong together, so the signature holds and the doubled field
    // is the one reason left for verify to refuse.
    write_file(dir / "twice.vsm", module_file(payload_bytes(), read_file(dir / "twice.minisig")));
    refused = smtool({"verify", "--pub", dir / "op.pub", dir / "twice.vsm"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(line_count(refused.err), 1u) << refused.err;
    EXPECT_NE(refused.err.find("version= field is malformed"), std::string::npos) << refused.err;
    // A refusal leaves standard output empty, so a script that reads it can't take part of a
    // result for a success.
    EXPECT_EQ(refused.out, "");
    ProcessResult shown = smtool({"inspect", dir / "twice.vsm"});
    // inspect describes a file and does not judge it, so it succeeds where verify refuses and is
    // the way to see the cause.
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_NE(shown.out.find("\nversion: malformed, refused"), std::string::npos) << shown.out;

    // The same for a script.
    refused = smtool({"verify", "--json", "--pub", dir / "op.pub", dir / "twice.vsm"});
    EXPECT_EQ(refused.status, 1);
    // With --json the refusal is an object on standard output as well, while the status stays 1.
    nlohmann::json verdict = nlohmann::json::parse(refused.out);
    EXPECT_EQ(verdict["verdict"], "refused");
    EXPECT_EQ(verdict["result"], "malformed_version");
    // null and not 0: a module without the field counts as version 0, and the two cases have to
    // stay apart. version_field tells which one it is.
    EXPECT_TRUE(verdict["version"].is_null());
    EXPECT_EQ(verdict["version_field"], "malformed");
    shown = smtool({"inspect", "--json", dir / "twice.vsm"});
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(nlohmann::json::parse(shown.out)["version_field"], "malformed");
}

// Puts bytes that steer a terminal into both comments of a module and checks that verify and
// inspect print them in a visible form.
TEST_F(Smtool, TextFromTheModuleReachesTheTerminalEscaped) {
    ASSERT_EQ(smtool({"keygen", dir / "op", "--no-password"}).status, 0);
    // Clearing the screen, a backspace, an invalid byte, a C1 control, a reordering mark, a
    // backslash; plain UTF-8 and tabs pass as they are.
    const std::string comment =
        "store\t1.4 \x1b[2J\bkey id: 0 \xff \xc2\x9b \xe2\x80\xae a\\b Grüße";
    const std::string shown_comment =
        "store\t1.4 \\x1B[2J\\x08key id: 0 \\xFF \\u009B \\u202E a\\\\b Grüße";
    // The raw bytes are signed. The escaping happens when the comment is shown, so the signature
    // is not affected.
    ASSERT_EQ(smtool({"sign", "--key", dir / "op.key", "--in", dir / "payload.bin", "--out",
                      dir / "store.vsm", "--comment", comment, "--no-version"})
                  .status,
              0);
    ProcessResult verified = smtool({"verify", "--pub", dir / "op.pub", dir / "store.vsm"});
    EXPECT_EQ(verified.status, 0) << verified.err;
    EXPECT_NE(verified.out.find("\ntrusted comment: " + shown_comment + "\n"), std::string::npos)
        << verified.out;

    // The untrusted comment is anyone's to change: a terminal title and a forged line.
    ASSERT_EQ(smtool({"extract", dir / "store.vsm", "--out", dir / "out"}).status, 0);
    std::string text = read_file(dir / "out/store.vsm.payload.minisig");
    // Replaces the first line and keeps the rest from its newline on, with the real signature and
    // the real trusted comment. The carriage return would let a terminal write the forged words
    // over the start of the line.
    text = "untrusted comment: \x1b]0;title\x07\rtrusted comment: forged" +
           text.substr(text.find('\n'));
    // The new text has another length, so the module is built again instead of being changed in
    // place; module_file works out the length.
    write_file(dir / "forged.vsm", module_file(payload_bytes(), text));
    ProcessResult shown = smtool({"inspect", dir / "forged.vsm"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    // The forged words have to stay inside the line of the untrusted comment. The carriage return
    // shown as \x0D keeps them there.
    EXPECT_NE(
        shown.out.find("\nuntrusted comment: \\x1B]0;title\\x07\\x0Dtrusted comment: forged\n"),
        std::string::npos)
        << shown.out;
    // The real comment is still shown on a line of its own, even though the forged one comes
    // first.
    EXPECT_NE(shown.out.find("\ntrusted comment: " + shown_comment + "\n"), std::string::npos)
        << shown.out;
    for (char c : shown.out) {
        // The cast is needed because char may be signed: the bytes of the umlauts would then be
        // negative and fail the comparison although they are allowed.
        EXPECT_TRUE(c == '\n' || c == '\t' || static_cast<unsigned char>(c) >= 0x20) << shown.out;
    }
}

// Opens the permissions of a good key step by step and expects sign to refuse it each time without
// making a module.
TEST_F(Smtool, ASecretKeyOtherUsersCanReachIsRefused) {
    ASSERT_EQ(smtool({"keygen", dir / "op", "--no-password"}).status, 0);
    const std::string key = dir / "op.key";
    // Each mode gives the group or others at least one bit: both may read, the group may read,
    // others may read, the group may write, others may write. A check that looked at reading alone
    // would miss the last two.
    for (auto mode : {0644, 0640, 0604, 0620, 0602}) {
        ASSERT_EQ(chmod(key.c_str(), static_cast<mode_t>(mode)), 0);
        ProcessResult refused = smtool({"sign", "--key", key, "--in", dir / "payload.bin", "--out",
                                        dir / "store.vsm", "--release", "1"});
        EXPECT_EQ(refused.status, 1) << std::oct << mode;
        EXPECT_EQ(line_count(refused.err), 1u) << refused.err;
        // The line must end with the exact command that puts it right, the path included, so that
        // it can be copied.
        EXPECT_NE(refused.err.find("chmod 600 " + key + "\n"), std::string::npos) << refused.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "store.vsm"));
    }
    // Less than 0600 is accepted too. The rule is that group and others have no access, not that
    // the mode has one exact value.
    ASSERT_EQ(chmod(key.c_str(), 0400), 0);
    ProcessResult signed_ = smtool({"sign", "--key", key, "--in", dir / "payload.bin", "--out",
                                    dir / "store.vsm", "--release", "1"});
    EXPECT_EQ(signed_.status, 0) << signed_.err;
}

// Gives sign and pack an oversized payload along with other mistakes. The one message about the
// size shows which check comes first.
TEST_F(Smtool, ATooLargePayloadIsRefusedBeforeAnythingElse) {
    ASSERT_EQ(smtool({"keygen", dir / "op", "--no-password"}).status, 0);
    // This signature belongs to payload.bin and not to the huge file. It is there so that pack has
    // a readable signature file to work with.
    ASSERT_EQ(minisign({"-S", "-W", "-s", dir / "op.key", "-m", dir / "payload.bin"}).status, 0);
    // 2 GiB without the disk space: a sparse file.
    write_file(dir / "huge.bin", "");
    // The shift is done in uintmax_t, because 1 << 31 does not fit a signed 32-bit int. The result
    // is 2147483648 bytes.
    std::filesystem::resize_file(dir / "huge.bin", uintmax_t{1} << 31);
    // The key and the output place are bad as well: the size is the first thing checked.
    const std::vector<std::vector<std::string>> cases = {
        {"sign", "--key", dir / "missing.key", "--in", dir / "huge.bin", "--out",
         dir / "no-dir/store.vsm", "--release", "1"},
        {"pack", "--in", dir / "huge.bin", "--minisig", dir / "payload.bin.minisig", "--pub",
         dir / "missing.pub", "--out", dir / "no-dir/store.vsm"},
    };
    for (const auto &args : cases) {
        ProcessResult refused = smtool(args);
        EXPECT_EQ(refused.status, 1) << args[0];
        // The full text is compared, so no second complaint about the missing key or folder may
        // follow.
        EXPECT_EQ(refused.err,
                  "smtool: " + dir / "huge.bin" + " is too large for a module (2 GiB at most)\n");
    }
}

// Neither --no-password nor a password file is given, and setsid has taken the terminal away.
// keygen has to say so at once instead of waiting for input that can't come.
TEST_F(Smtool, AskingForAPasswordWithoutATerminalIsAClearError) {
    ProcessResult made = smtool({"keygen", dir / "op"});
    EXPECT_EQ(made.status, 1);
    EXPECT_EQ(line_count(made.err), 1u) << made.err;
    EXPECT_NE(made.err.find("no terminal"), std::string::npos) << made.err;
    // Neither half of the pair may be left: a public key without its secret key would be of no use
    // and would stand in the way of the next keygen.
    EXPECT_FALSE(std::filesystem::exists(dir / "op.key"));
    EXPECT_FALSE(std::filesystem::exists(dir / "op.pub"));
}

// Every mistake a person makes on the command line or with a file: its status, and one line
// that names the cause (the file it is about, the system's reason, the nearest known word).
TEST_F(Smtool, EveryMistakeGetsItsStatusAndOneLineNamingTheCause) {
    // Everything the table needs is made first, since the list of names at the end tells these
    // files from ones left behind by a refused command.
    ASSERT_EQ(smtool({"keygen", dir / "op", "--no-password"}).status, 0);
    ASSERT_EQ(smtool({"keygen", dir / "other", "--no-password"}).status, 0);
    write_file(dir / "kept.vsm", "a good module");
    // The comment line is right and the key line is not, so it is the parsing that fails and not a
    // check of what kind of file this is.
    write_file(dir / "garbage.pub", "untrusted comment: x\nnot a key\n");
    ASSERT_EQ(smtool({"sign", "--key", dir / "op.key", "--in", dir / "payload.bin", "--out",
                      dir / "signed.vsm", "--release", "3"})
                  .status,
              0);
    const std::string signed_module = read_file(dir / "signed.vsm");
    write_file(dir / "other.bin", "\x7f"
                                  "ELF another payload");
    ASSERT_EQ(minisign({"-S", "-W", "-s", dir / "op.key", "-m", dir / "payload.bin", "-t",
                        "version=1 test"})
                  .status,
              0);
    ASSERT_EQ(minisign({"-S", "-W", "-s", dir / "op.key", "-m", dir / "other.bin", "-t",
                        "version=1 test"})
                  .status,
              0);
    // The right payload signed with the wrong key. With other.bin.minisig, which has the right key
    // and the wrong payload, it separates the two ways in which a signature can fail to fit.
    ASSERT_EQ(minisign({"-S", "-W", "-s", dir / "other.key", "-m", dir / "payload.bin", "-x",
                        dir / "foreign.minisig", "-t", "version=1 test"})
                  .status,
              0);
    // Without -t minisign writes a comment of its own, which has no version= field.
    ASSERT_EQ(minisign({"-S", "-W", "-s", dir / "op.key", "-m", dir / "payload.bin", "-x",
                        dir / "unversioned.minisig"})
                  .status,
              0);
    // A key and its backup in one file, and a key that takes a password to open.
    ASSERT_EQ(smtool({"keygen", dir / "backup", "--no-password"}).status, 0);
    // The order matters: messages and JSON list the keys as they stand in the file, first op and
    // then backup.
    write_file(dir / "two.pub", read_file(dir / "op.pub") + read_file(dir / "backup.pub"));
    write_file(dir / "pw", "a password\n");
    ::chmod((dir / "pw").c_str(), 0600);
    ASSERT_EQ(smtool({"keygen", dir / "locked", "--password-file", dir / "pw"}).status, 0);
    std::filesystem::create_directory(dir / "folder");
    // Reading a FIFO would wait for a writer. inspect has to refuse it by its kind before it
    // reads.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    // The keys are random, so the ids differ in each run and the expected messages have to be put
    // together from the files.
    const std::string op_id = key_id_of(dir / "op.pub");
    const std::string other_id = key_id_of(dir / "other.pub");
    const std::string backup_id = key_id_of(dir / "backup.pub");
    const std::string no_such_file = ": No such file or directory";

    // One command line with its expected answer. The status is 1 when a file is at fault and 2
    // when the command line itself is.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string says; // a part of the one line on standard error
    };
    // The part of a sign command that many cases share. It lacks the output and the version, so a
    // case adds just what it is about.
    const std::vector<std::string> sign = {"sign", "--key", dir / "op.key", "--in",
                                           dir / "payload.bin"};
    // Takes head by value and returns the longer list, so sign stays as it is for the next case.
    auto with = [](std::vector<std::string> head, const std::vector<std::string> &tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    // The usage cases name files such as m and p that do not exist, and still expect status 2. The
    // command line must therefore be checked before a file is opened, or the answer would be about
    // a missing file with status 1.
    const std::vector<Case> cases = {
        // Files.
        {{"sign", "--key", dir / "op.key", "--in", dir / "missing.bin", "--out", dir / "new.vsm",
          "--release", "1"},
         1,
         "cannot open " + dir / "missing.bin" + no_such_file},
        {{"sign", "--key", dir / "missing.key", "--in", dir / "payload.bin", "--out",
          dir / "new.vsm", "--release", "1"},
         1,
         "cannot open " + dir / "missing.key" + no_such_file},
        {{"sign", "--key", dir / "op.pub", "--in", dir / "payload.bin", "--out", dir / "new.vsm",
          "--release", "1"},
         1,
         dir / "op.pub" + " is a public key, not a secret key (did you mean " + dir / "op.key" +
             "?)"},
        {{"sign", "--key", dir / "signed.vsm", "--in", dir / "payload.bin", "--out",
          dir / "new.vsm", "--release", "1"},
         1,
         dir / "signed.vsm" + " is a signed module, not a secret key"},
        {with(sign, {"--out", dir / "kept.vsm", "--release", "1"}), 1,
         dir / "kept.vsm" + " exists already (use --force to replace it)"},
        {{"sign", "--key", dir / "op.key", "--in", dir / "signed.vsm", "--out", dir / "new.vsm",
          "--release", "4"},
         1,
         dir / "signed.vsm" + " is a signed module already: sign its payload"},
        {with(sign, {"--out", dir / "no-dir/new.vsm", "--release", "1"}), 1,
         "cannot write " + dir / "no-dir/new.vsm" + no_such_file},
        // The output's folder is checked before the password is asked for (there is no
        // terminal to ask on here) and the key derived from it.
        {{"sign", "--key", dir / "locked.key", dir / "payload.bin", "--out", dir / "no-dir/new.vsm",
          "--release", "1"},
         1,
         "cannot write " + dir / "no-dir/new.vsm" + no_such_file},
        {{"keygen", dir / "no-dir/op"}, 1, "cannot write " + dir / "no-dir/op.key" + no_such_file},
        {{"pack", dir / "payload.bin", "--minisig", dir / "unversioned.minisig", "--pub",
          dir / "op.pub", "--out", dir / "new.vsm"},
         1,
         dir / "unversioned.minisig" + ": the trusted comment has no version=N"},
        {{"pack", dir / "payload.bin", "--minisig", dir / "payload.bin.minisig", "--pub",
          dir / "op.pub", "--out", dir / "new.vsm", "--no-version"},
         1,
         "but --no-version says the module has none"},
        {{"pack", dir / "payload.bin", "--minisig", dir / "foreign.minisig", "--pub",
          dir / "two.pub", "--out", dir / "new.vsm"},
         1,
         dir / "foreign.minisig" + " is signed with key " + other_id + ", " + dir / "two.pub" +
             " holds keys " + op_id + ", " + backup_id},
        {{"pack", "--in", dir / "payload.bin", "--minisig", dir / "op.pub", "--pub", dir / "op.pub",
          "--out", dir / "new.vsm"},
         1,
         dir / "op.pub" + " is a public key, not a signature"},
        {{"pack", "--in", dir / "payload.bin", "--minisig", dir / "other.bin.minisig", "--pub",
          dir / "op.pub", "--out", dir / "new.vsm"},
         1,
         dir / "other.bin.minisig" + " does not verify against " + dir / "payload.bin" +
             ": signature does not verify"},
        {{"pack", "--in", dir / "payload.bin", "--minisig", dir / "foreign.minisig", "--pub",
          dir / "op.pub", "--out", dir / "new.vsm"},
         1,
         dir / "foreign.minisig" + " is signed with key " + other_id + ", " + dir / "op.pub" +
             " is key " + op_id},
        {{"pack", "--in", dir / "payload.bin", "--minisig", dir / "payload.bin.minisig", "--pub",
          dir / "op.pub", "--out", dir / "kept.vsm"},
         1,
         dir / "kept.vsm" + " exists already (use --force to replace it)"},
        {{"verify", "--pub", dir / "op.pub", dir / "payload.bin"},
         1,
         dir / "payload.bin" + ": no signature block"},
        {{"verify", "--pub", dir / "garbage.pub", dir / "signed.vsm"},
         1,
         dir / "garbage.pub" + ": public key does not parse"},
        {{"verify", "--pub", dir / "op.key", dir / "signed.vsm"},
         1,
         dir / "op.key" + " is a secret key, not a public key (did you mean " + dir / "op.pub" +
             "?)"},
        {{"verify", "--pub", dir / "other.pub", dir / "signed.vsm"},
         1,
         dir / "signed.vsm" + ": key id does not match: signed with key " + op_id + ", " +
             dir / "other.pub" + " is key " + other_id},
        {{"verify", "--pub", dir / "op.pub", dir / "missing.vsm"},
         1,
         "cannot open " + dir / "missing.vsm" + no_such_file},
        {{"verify", "--pub", dir / "op.pub", dir / "folder"},
         1,
         dir / "folder" + " is not a regular file"},
        {{"inspect", dir / "fifo"}, 1, dir / "fifo" + " is not a regular file"},
        {{"inspect", dir / "payload.bin"}, 1, dir / "payload.bin" + ": no signature block"},
        {{"extract", dir / "kept.vsm", "--out", dir / "out"},
         1,
         dir / "kept.vsm" + ": no signature block"},
        // Usage.
        {{}, 2, "a subcommand is needed: keygen, sign, pack, verify, inspect, extract or help"},
        {{"frobnicate"}, 2, "unknown subcommand frobnicate (smtool --help lists the subcommands)"},
        {{"verfy"}, 2, "unknown subcommand verfy; did you mean verify?"},
        {{"--bogus"}, 2, "unknown option --bogus (smtool --help lists the options)"},
        {{"keygen"}, 2, "NAME is required"},
        {{"keygen", dir / "op", "--no-password", "--password-file", dir / "pw"}, 2, "excludes"},
        {{"sign", "--key", dir / "op.key"}, 2, "is required (see smtool sign --help)"},
        {with(sign, {"--out", dir / "m", "--release", "1", "--bogus"}), 2,
         "unknown option --bogus (smtool sign --help lists the options)"},
        {{"sign", "--keys", dir / "op.key", "--in", dir / "p", "--out", dir / "m", "--release",
          "1"},
         2,
         "unknown option --keys; did you mean --key?"},
        {with(sign, {"--out", dir / "m"}), 2,
         "sign needs --release N, the release's version (higher than every one before), or "
         "--no-version for a module without one"},
        {with(sign, {"--out", dir / "m", "--release", "1", "--no-version"}), 2,
         "--release excludes --no-version"},
        {with(sign, {"--out", dir / "m", "--release"}), 2, "--release"},
        {with(sign, {"--out", dir / "m", "--release", "-1"}), 2, "--release"},
        // The version said twice, or said and denied, or malformed: conflicts of the line.
        {with(sign, {"--out", dir / "m", "--release", "3", "--comment", "store version=3"}), 2,
         "--comment holds a version= field already: give the version either there or with "
         "--release"},
        {with(sign, {"--out", dir / "m", "--comment", "store version=1.4"}), 2,
         "--comment: its version= field is malformed"},
        {with(sign, {"--out", dir / "m", "--no-version", "--comment", "version=2 store"}), 2,
         "--no-version says the module has none"},
        // The old spelling of --release, and smtool's own --version where it is not a number.
        {with(sign, {"--out", dir / "m"}), 2, "sign needs --release N"},
        {with(sign, {"--out", dir / "m", "--version"}), 2,
         "--version is smtool's own (smtool --version); the release's version is --release N"},
        {with(sign, {"--out", dir / "m", "--version", "1", "--no-version"}), 2,
         "--version excludes --no-version"},
        {with(sign, {"--out", dir / "m", "--version", "012"}), 2, "without leading zeros"},
        {with(sign, {"--out", dir / "m", "--version", "1", "--release", "2"}), 2, "excludes"},
        // The input once, as the argument or with --in.
        {with(sign, {dir / "payload.bin", "--out", dir / "m", "--release", "1"}), 2,
         "sign reads one PAYLOAD: it is given twice"},
        {{"sign", "--key", dir / "op.key", "--out", dir / "m", "--release", "1"},
         2,
         "PAYLOAD is required, as the argument or with --in"},
        {{"verify", "--pub", dir / "op.pub"},
         2,
         "MODULE is required, as the argument or with --in"},
        {{"verify", "--pub", dir / "op.pub", "-", "-"},
         2,
         "standard input (-) can be read only once"},
        {{"help", "sgn"}, 2, "help: no subcommand sgn; did you mean sign?"},
        {with(sign, {"--out", dir / "m", "--release", "2147483648"}), 2,
         "must be a decimal from 0 to 2147483647 without leading zeros"},
        {with(sign, {"--out", dir / "m", "--release", "012"}), 2, "without leading zeros"},
        {with(sign, {"--out", dir / "m", "--release", "1.4"}), 2, "without leading zeros"},
        {{"pack", "--in", dir / "p", "--out", dir / "m"},
         2,
         "is required (see smtool pack --help)"},
        {{"pack", "--in", dir / "p", "--minisig", dir / "p.minisig", "--out", dir / "m"},
         2,
         "--pub is required"},
        {{"verify", dir / "m"}, 2, "--pub is required"},
        {{"verify", "--pub", dir / "op.pub", "--jsn", dir / "m"},
         2,
         "unknown option --jsn; did you mean --json?"},
        {{"verify", "--version"},
         2,
         "unknown option --version for verify (it is smtool's own: smtool --version)"},
        {{"inspect"}, 2, "MODULE is required, as the argument or with --in"},
        {{"inspect", dir / "a", dir / "b"}, 2, "unexpected argument " + dir / "b"},
        {{"extract", dir / "m"}, 2, "--out is required"},
    };
    for (const Case &c : cases) {
        ProcessResult result = smtool(c.args);
        // The arguments are the label of a case, as the table has no names of its own.
        std::string shown = ::testing::PrintToString(c.args);
        EXPECT_EQ(result.status, c.status) << shown << ": " << result.err;
        // Exactly one line, so a second message caused by the first mistake would fail the case.
        EXPECT_EQ(line_count(result.err), 1u) << shown << ": " << result.err;
        EXPECT_EQ(result.err.rfind("smtool: ", 0), 0u) << shown << ": " << result.err;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << shown << ": " << result.err;
        EXPECT_EQ(result.out, "") << shown;
    }
    // These two files are named as outputs or inputs in several cases, so their content is checked
    // once after the whole table.
    EXPECT_EQ(read_file(dir / "kept.vsm"), "a good module");
    EXPECT_EQ(read_file(dir / "signed.vsm"), signed_module);
    // The exact list of names, in sorted order. It would show new.vsm, a folder out or a temporary
    // file. Whoever adds a file to the preparation above has to add its name here too.
    EXPECT_EQ(
        itest::names_in(dir.path()),
        (std::vector<std::string>{"backup.key",          "backup.pub",  "fifo",       "folder",
                                  "foreign.minisig",     "garbage.pub", "kept.vsm",   "locked.key",
                                  "locked.pub",          "op.key",      "op.pub",     "other.bin",
                                  "other.bin.minisig",   "other.key",   "other.pub",  "payload.bin",
                                  "payload.bin.minisig", "pw",          "signed.vsm", "two.pub",
                                  "unversioned.minisig"}))
        << "nothing written, no temporary file left behind";
    ProcessResult refused = smtool({"verify", "--pub", dir / "op.pub", dir / "payload.bin"});
    // The table looks for a part of each line; this one is compared whole, to show that nothing
    // stands before or after that part.
    EXPECT_EQ(refused.err, "smtool: " + dir / "payload.bin" + ": no signature block\n");
    EXPECT_EQ(smtool({"--help"}).status, 0);
}

// Holds sign and pack to the same rule: refuse while the output exists, and replace it with
// --force.
TEST_F(Smtool, SignAndPackReplaceAModuleOnlyWithForce) {
    ASSERT_EQ(smtool({"keygen", dir / "op", "--no-password"}).status, 0);
    ASSERT_EQ(minisign({"-S", "-W", "-s", dir / "op.key", "-m", dir / "payload.bin", "-t",
                        "version=9 packed"})
                  .status,
              0);
    write_file(dir / "store.vsm", "the release before");
    const std::vector<std::vector<std::string>> writers = {
        {"sign", "--key", dir / "op.key", "--in", dir / "payload.bin", "--out", dir / "store.vsm",
         "--release", "8"},
        {"pack", "--in", dir / "payload.bin", "--minisig", dir / "payload.bin.minisig", "--pub",
         dir / "op.pub", "--out", dir / "store.vsm"},
    };
    for (const auto &args : writers) {
        // Put back in each round, because the forced run of the round before has replaced it with
        // a module.
        write_file(dir / "store.vsm", "the release before");
        ProcessResult kept = smtool(args);
        EXPECT_EQ(kept.status, 1) << args[0] << ": " << kept.err;
        EXPECT_EQ(read_file(dir / "store.vsm"), "the release before") << args[0];
        // A copy with one more option, so the refused and the forced command differ in nothing but
        // --force.
        std::vector<std::string> forced = args;
        forced.push_back("--force");
        ProcessResult replaced = smtool(forced);
        ASSERT_EQ(replaced.status, 0) << args[0] << ": " << replaced.err;
        // More than a changed file is asked for: what replaced the old content has to be a module
        // that verifies.
        expect_verifies(dir / "op.pub", dir / "store.vsm");
    }
}

// The convention's other half: verify of several modules (one line each) and of standard
// input, against a file with the signing key and its backup; the old spelling of --release;
// help; pack of a minisign signature that says its version.
TEST_F(Smtool, VerifiesSeveralModulesAgainstSeveralKeysAndKeepsTheOldSpellings) {
    ASSERT_EQ(smtool({"keygen", dir / "op", "--no-password"}).status, 0);
    // The short options of minisign work for smtool as well. This test uses -W, -s, -m, -t, -p and
    // -x in different places next to the long names.
    ASSERT_EQ(smtool({"keygen", dir / "backup", "-W"}).status, 0);
    ASSERT_EQ(smtool({"keygen", dir / "other", "-W"}).status, 0);
    write_file(dir / "two.pub", read_file(dir / "op.pub") + read_file(dir / "backup.pub"));
    ASSERT_EQ(smtool({"sign", "-s", dir / "op.key", dir / "payload.bin", "--out", dir / "a.vsm",
                      "--release", "14", "-t", "store 1.4"})
                  .status,
              0);
    ASSERT_EQ(smtool({"sign", "--key", dir / "backup.key", "-m", dir / "payload.bin", "--out",
                      dir / "b.vsm", "--release", "15"})
                  .status,
              0);
    // The third key is not in two.pub, so c.vsm is the module that verify has to refuse below.
    ASSERT_EQ(smtool({"sign", "--key", dir / "other.key", "--in", dir / "payload.bin", "--out",
                      dir / "c.vsm", "--release", "16"})
                  .status,
              0);

    ProcessResult both = smtool({"verify", "--pub", dir / "two.pub", dir / "a.vsm", dir / "b.vsm"});
    EXPECT_EQ(both.status, 0) << both.err;
    // The module b was signed without a comment, so its text holds the time of signing, which the
    // test can't know. That part is taken from the output itself; everything before it is compared
    // word for word.
    EXPECT_EQ(both.out,
              dir / "a.vsm" + ": signature verifies, key id " + key_id_of(dir / "op.pub") +
                  ", version 14, trusted comment: version=14 store 1.4\n" + dir / "b.vsm" +
                  ": signature verifies, key id " + key_id_of(dir / "backup.pub") +
                  ", version 15, trusted comment: " + "version=15 timestamp:" +
                  both.out.substr(both.out.rfind("timestamp:") + 10));
    // The borrowed end of the text could hide further lines, so the number of lines is checked
    // separately.
    EXPECT_EQ(line_count(both.out), 2u);

    // The good module stands between a refused one and a missing one. It has to be reported all
    // the same, so verify must go on after a failure and give status 1 at the end.
    ProcessResult one_refused =
        smtool({"verify", "-p", dir / "two.pub", dir / "c.vsm", dir / "a.vsm", dir / "gone.vsm"});
    EXPECT_EQ(one_refused.status, 1);
    EXPECT_EQ(line_count(one_refused.out), 1u) << one_refused.out;
    // The messages come in the order of the arguments, with the count last. The missing file
    // counts as refused, which makes two of three.
    EXPECT_EQ(one_refused.err,
              "smtool: " + dir / "c.vsm" + ": key id does not match: signed with key " +
                  key_id_of(dir / "other.pub") + ", " + dir / "two.pub" + " holds keys " +
                  key_id_of(dir / "op.pub") + ", " + key_id_of(dir / "backup.pub") +
                  "\nsmtool: cannot open " + dir / "gone.vsm" +
                  ": No such file or directory\nsmtool: 2 of 3 modules refused\n");

    ProcessResult piped =
        smtool({"verify", "--pub", dir / "two.pub", "-"}, read_file(dir / "b.vsm"));
    EXPECT_EQ(piped.status, 0) << piped.err;
    // A single module gets the longer answer with a line for each fact, while several get one line
    // each. The id must be that of the second key in the file, which made this signature.
    EXPECT_EQ(piped.out.rfind("-: signature verifies\nkey id: " + key_id_of(dir / "backup.pub"), 0),
              0u)
        << piped.out;
    // Standard input can be one module among several. With --json each module gets an object on a
    // line of its own, so the output has to be split at the line ends and not parsed as one.
    ProcessResult json = smtool({"verify", "--json", "--pub", dir / "two.pub", "-", dir / "a.vsm"},
                                read_file(dir / "b.vsm"));
    EXPECT_EQ(json.status, 0) << json.err;
    ASSERT_EQ(line_count(json.out), 2u) << json.out;
    nlohmann::json first = nlohmann::json::parse(json.out.substr(0, json.out.find('\n')));
    EXPECT_EQ(first["module"], "-");
    // Of the two keys in the file it is the one that fits; the list of all keys, in the order of
    // the file, is a separate field.
    EXPECT_EQ(first["public_key_id"], key_id_of(dir / "backup.pub"));
    EXPECT_EQ(first["public_key_ids"],
              nlohmann::json::array({key_id_of(dir / "op.pub"), key_id_of(dir / "backup.pub")}));

    // The old spelling signs the same, and says the new one.
    ProcessResult old = smtool({"sign", "--key", dir / "op.key", "--in", dir / "payload.bin",
                                "--out", dir / "d.vsm", "--version", "17"});
    EXPECT_EQ(old.status, 0) << old.err;
    // The note goes to standard error and the status stays 0, so older scripts keep working.
    EXPECT_EQ(old.err, "smtool: note: sign --version N is --release N now (--version N still "
                       "works)\n");
    EXPECT_NE(smtool({"verify", "--pub", dir / "op.pub", dir / "d.vsm"}).out.find("version: 17\n"),
              std::string::npos);

    ProcessResult help = smtool({"help"});
    EXPECT_EQ(help.status, 0);
    // Both spellings must print the same text; comparing them avoids a copy of the help in the
    // test.
    EXPECT_EQ(help.out, smtool({"--help"}).out);
    ProcessResult sign_help = smtool({"help", "sign"});
    EXPECT_EQ(sign_help.status, 0);
    EXPECT_EQ(sign_help.out, smtool({"sign", "--help"}).out);
    EXPECT_NE(sign_help.out.find("--release"), std::string::npos) << sign_help.out;

    // minisign with the field in its trusted comment, packed with the file of both keys.
    ASSERT_EQ(minisign({"-S", "-W", "-s", dir / "backup.key", "-m", dir / "payload.bin", "-t",
                        "version=18 store 1.8"})
                  .status,
              0);
    // The signature comes from the second key of the file. pack has to try more than the first,
    // just as verify does.
    ProcessResult packed = smtool({"pack", dir / "payload.bin", "-x", dir / "payload.bin.minisig",
                                   "-p", dir / "two.pub", "--out", dir / "e.vsm"});
    EXPECT_EQ(packed.status, 0) << packed.err;
    EXPECT_NE(smtool({"verify", "--pub", dir / "two.pub", dir / "e.vsm"}).out.find("version: 18\n"),
              std::string::npos);
}

TEST_F(Smtool, PrintsItsVersionAndTheCommitItWasBuiltFrom) {
    ProcessResult shown = smtool({"--version"});
    EXPECT_EQ(shown.status, 0) << shown.err;
    // regex_match has to fit the whole output, the closing newline included. Three numbers are
    // followed by twelve hex digits, perhaps with -dirty, or by the words unknown commit.
    EXPECT_TRUE(std::regex_match(shown.out, std::regex("smtool [0-9]+\\.[0-9]+\\.[0-9]+ "
                                                       "\\(([0-9a-f]{12}(-dirty)?|unknown "
                                                       "commit)\\)\n")))
        << shown.out;
}

// What a script reads: one JSON object from verify and inspect, also for a refusal.
TEST_F(Smtool, VerifyAndInspectPrintJsonForScripts) {
    // One module goes through verify and inspect, whose fields must agree, and then two refusals
    // show which fields a script still gets.
    ASSERT_EQ(smtool({"keygen", dir / "op", "--no-password"}).status, 0);
    ASSERT_EQ(smtool({"keygen", dir / "other", "--no-password"}).status, 0);
    // A comment with a byte that is not UTF-8 and an escape: the JSON stays valid ASCII.
    ASSERT_EQ(smtool({"sign", "--key", dir / "op.key", "--in", dir / "payload.bin", "--out",
                      dir / "store.vsm", "--release", "14", "--comment", "store 1.4 \xff\x1b[2J"})
                  .status,
              0);
    // Read from the file, because the length of the signature block depends on the comments in it.
    const uint64_t module_size = std::filesystem::file_size(dir / "store.vsm");
    const uint64_t payload_size = payload_bytes().size();

    ProcessResult verified =
        smtool({"verify", "--json", "--pub", dir / "op.pub", dir / "store.vsm"});
    ASSERT_EQ(verified.status, 0) << verified.err;
    EXPECT_EQ(line_count(verified.out), 1u) << verified.out;
    for (char c : verified.out) {
        // Bytes above 0x7F fail this whether char is signed or not: as negative values they are
        // below 0x20, as positive ones they are not below 0x7F.
        EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7f)) << verified.out;
    }
    nlohmann::json v = nlohmann::json::parse(verified.out);
    EXPECT_EQ(v["verdict"], "verifies");
    EXPECT_EQ(v["result"], "ok");
    EXPECT_TRUE(v["reason"].is_null());
    EXPECT_EQ(v["module"], dir / "store.vsm");
    EXPECT_EQ(v["public_key"], dir / "op.pub");
    EXPECT_EQ(v["key_id"], key_id_of(dir / "op.pub"));
    EXPECT_EQ(v["public_key_id"], key_id_of(dir / "op.pub"));
    EXPECT_EQ(v["version"], 14);
    EXPECT_EQ(v["version_field"], "valid");
    // The escape character comes back from its JSON escape unchanged. The byte 0xFF can't be
    // written as JSON text and has become the replacement character U+FFFD, which is EF BF BD in
    // UTF-8, so the field is not an exact copy of the comment.
    EXPECT_EQ(v["trusted_comment"], "version=14 store 1.4 \xef\xbf\xbd\x1b[2J");
    EXPECT_EQ(v["untrusted_comment"], "signature from smtool secret key");
    EXPECT_EQ(v["algorithm"], "ED");
    EXPECT_EQ(v["file_size"], module_size);
    EXPECT_EQ(v["payload_size"], payload_size);
    // The block is everything after the payload: the signature text, its four bytes of length and
    // the eight of the magic.
    EXPECT_EQ(v["block_size"], module_size - payload_size);

    // The option stands after the module here and before it for verify; both orders have to work.
    ProcessResult shown = smtool({"inspect", dir / "store.vsm", "--json"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    nlohmann::json i = nlohmann::json::parse(shown.out);
    // The fields that describe the module itself. They are compared with those of verify and not
    // with fixed values, so the two commands can't drift apart.
    for (const char *field :
         {"module", "file_size", "payload_size", "block_size", "algorithm", "key_id",
          "untrusted_comment", "trusted_comment", "version", "version_field"}) {
        EXPECT_EQ(i[field], v[field]) << field;
    }
    // inspect is given no public key and so can't reach a verdict. A script must not find a field
    // that looks like one.
    EXPECT_FALSE(i.contains("verdict"));

    // Refusals: another key, and a file with no block at all.
    ProcessResult foreign =
        smtool({"verify", "--json", "--pub", dir / "other.pub", dir / "store.vsm"});
    EXPECT_EQ(foreign.status, 1);
    // The JSON does not replace the message for people: a refusal still puts its one line on
    // standard error.
    EXPECT_EQ(line_count(foreign.err), 1u) << foreign.err;
    nlohmann::json f = nlohmann::json::parse(foreign.out);
    EXPECT_EQ(f["verdict"], "refused");
    EXPECT_EQ(f["result"], "key_id_mismatch");
    EXPECT_EQ(f["reason"], "key id does not match: signed with key " + key_id_of(dir / "op.pub") +
                               ", " + dir / "other.pub" + " is key " +
                               key_id_of(dir / "other.pub"));
    // key_id is read from the module and public_key_id from the key file. In a refusal of this
    // kind the two differ.
    EXPECT_EQ(f["key_id"], key_id_of(dir / "op.pub"));
    EXPECT_EQ(f["public_key_id"], key_id_of(dir / "other.pub"));
    // The version is still reported, although the signature was not checked with a matching key. A
    // script has to look at the verdict before it uses this field.
    EXPECT_EQ(f["version"], 14);

    // The bare payload has no block at its end, so there is nothing to read a key id or a comment
    // from.
    ProcessResult bare = smtool({"verify", "--json", "--pub", dir / "op.pub", dir / "payload.bin"});
    EXPECT_EQ(bare.status, 1);
    nlohmann::json b = nlohmann::json::parse(bare.out);
    EXPECT_EQ(b["verdict"], "refused");
    EXPECT_EQ(b["result"], "no_block");
    EXPECT_EQ(b["reason"], "no signature block");
    // The file's size is known without a block, so it is given even here.
    EXPECT_EQ(b["file_size"], payload_size);
    for (const char *field :
         {"payload_size", "block_size", "key_id", "trusted_comment", "version", "version_field"}) {
        // Reading a missing field of a non-const object also gives null, so this check treats an
        // absent field like one that is null.
        EXPECT_TRUE(b[field].is_null()) << field;
    }
}

} // namespace smtool_test
