// The module signature check against module files built here with libsodium: one good
// file, and each way a file can be wrong, refused with its own reason. The check itself
// reaches libsodium only through the crypto port.
#include "module_check/module_signature.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "platform/sig_crypto.h"
#include "support/signed_module.h"

namespace module_signature_test {

using namespace test::signed_module;

// A file in memory that notes how it is read.
struct MemoryFile {
    std::string bytes;
    uint32_t largest_read = 0;
    bool read_outside = false;
    // The default can't be passed by a 32-bit sum, so a file fails no read unless a test lowers
    // this.
    uint32_t fail_at = UINT32_MAX; // reads that reach this offset fail
    uint32_t short_reads = 0;      // when non-zero, at most this many bytes per read
    bool over_report = false;      // reports one byte more than asked
};

// Serves as the reader callback, with the MemoryFile as its context. It notes the length asked for
// before anything can fail, then tests the range, then applies the faults a test has switched on.
// The return value is the number of bytes delivered, or -1.
int32_t read_memory(void *ctx, uint32_t offset, uint8_t *buf, uint32_t len) {
    MemoryFile *file = static_cast<MemoryFile *>(ctx);
    file->largest_read = std::max(file->largest_read, len);
    // The two-part test avoids adding offset and len, whose sum could wrap in 32 bits and look
    // small. The subtraction can't go below zero because the first half has already ruled out an
    // offset past the end.
    if (offset > file->bytes.size() || len > file->bytes.size() - offset) {
        file->read_outside = true;
        return -1;
    }
    // The sum can't wrap here, since the range test has bounded it by the file's size. With
    // fail_at at 100, a read of 100 bytes from offset 0 passes and one of 101 fails.
    if (offset + len > file->fail_at) {
        return -1;
    }
    uint32_t n = file->short_reads != 0 ? std::min(len, file->short_reads) : len;
    std::memcpy(buf, file->bytes.data() + offset, n);
    // An over-reporting file still copies only n bytes; just the count is wrong.
    return static_cast<int32_t>(file->over_report ? n + 1 : n);
}

// googletest builds a new fixture for each test, so keys, payload and result object start fresh
// every time. The tests build file bytes with the signed_module helpers, pass them to verify, and
// then look at sig for what the check found.
class ModuleSignatureCheck : public ::testing::Test {
  protected:
    // A fatal failure in SetUp keeps the test body from running, so no test signs or verifies
    // without working crypto.
    void SetUp() override { ASSERT_TRUE(sig_crypto_init()); }

    // Takes the file by reference so that a test can set faults beforehand and read largest_read
    // afterwards. Each check made through here, accepted or refused, also has to stay inside the
    // file's bytes.
    ModuleSigResult verify(MemoryFile &file, const std::string &key_text) {
        ModuleReader reader = {&file, read_memory};
        ModuleSigResult result =
            module_sig_verify(&reader, static_cast<uint32_t>(file.bytes.size()), key_text.data(),
                              static_cast<uint32_t>(key_text.size()), sig.get());
        EXPECT_FALSE(file.read_outside) << "read outside the file";
        return result;
    }
    // Wraps plain bytes in a MemoryFile without faults, for tests that care only about the
    // content.
    ModuleSigResult verify(const std::string &bytes, const std::string &key_text) {
        MemoryFile file;
        file.bytes = bytes;
        return verify(file, key_text);
    }

    // The second argument sets the first byte of the key id and the rest count up from it: 0x10
    // gives the bytes 0x10 to 0x17. The signer must stay declared before key, which is built from
    // it during member initialisation.
    const Signer signer = make_signer(7, 0x10);
    const std::string key = public_key_text(signer);
    // The literal is split after \x7f because a hex escape takes every hex digit that follows, and
    // the E of "ELF" is one. The whole payload is 1 + 19 + 5000 = 5020 bytes.
    const std::string payload = std::string("\x7f"
                                            "ELF module payload ") +
                                std::string(5000, 'x');
    // One result object serves the whole test, so a field has to be examined before the next call
    // that fills it.
    std::unique_ptr<::ModuleSignature> sig = std::make_unique<::ModuleSignature>();
};

// Changes exactly one bit and keeps the length. Bit 0x04 turns 'x' (0x78) into '|' (0x7C) and '0'
// into '4', so flipped text stays printable and gains no line end or zero byte.
void flip_bit(std::string &bytes, size_t at) {
    bytes[at] = static_cast<char>(bytes[at] ^ 0x04);
}

TEST_F(ModuleSignatureCheck, AcceptsAGoodModuleAndReportsWhatItSigned) {
    const std::string file = module_file(payload, good_text(signer, payload));
    EXPECT_EQ(verify(file, key), MODULE_SIG_OK);
    EXPECT_STREQ(sig->trusted_comment, "timestamp:1700000000\tfile:store.vsm\thashed");
    // The payload was read through the block's text, where the untrusted comment was.
    EXPECT_EQ(sig->untrusted_comment, nullptr);
    MemoryFile memory;
    memory.bytes = file;
    ModuleReader reader = {&memory, read_memory};
    // Reading the block takes no key, so this call fills in the fields without judging the
    // signature. It brings back the untrusted comment, which the full check above had given up.
    ASSERT_EQ(module_sig_read_block(&reader, static_cast<uint32_t>(file.size()), sig.get()),
              MODULE_SIG_OK);
    EXPECT_STREQ(sig->untrusted_comment, "signature from test key");
    EXPECT_STREQ(sig->algorithm, "ED");
    EXPECT_EQ(sig->payload_size, payload.size());
    // The block size counts the trailer as well as the text, so payload_size + block_size is the
    // size of the whole file.
    EXPECT_EQ(sig->block_size, good_text(signer, payload).size() + MODULE_SIG_TRAILER_SIZE);
    char hex[MODULE_SIG_KEY_ID_HEX_SIZE];
    module_sig_key_id_hex(sig->key_id, hex);
    // The id bytes run from 0x10 up to 0x17 in memory and are shown last byte first.
    EXPECT_STREQ(hex, "1716151413121110");
}

// One row of the table of refusals. The file is made by a function rather than stored, because it
// has to be signed with the fixture's signer, which exists only while a test runs.
struct BadCase {
    const char *name;
    std::function<std::string(const Signer &, const std::string &payload)> build;
    ModuleSigResult expected;
    const char *reason;
};
// Test listings show the case's name, not its bytes.
void PrintTo(const BadCase &c, std::ostream *out) {
    *out << c.name;
}

// The search goes on after the inserted text, so a replacement that contains the searched text
// isn't matched again; turning "\n" into "\r\n" would otherwise never end. The searched text must
// not be empty, as that matches at every position.
std::string replace_all(std::string text, const std::string &from, const std::string &to) {
    for (size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Many rows start from a correctly signed text and change it afterwards, so the expected result
// also pins which test comes first when a file is wrong in several ways. Rows that share a reason
// reach it by different damage.
const BadCase BAD_CASES[] = {
    {"EmptyFile", [](const Signer &, const std::string &) { return std::string(); },
     MODULE_SIG_EMPTY_FILE, "empty file"},
    {"MissingBlock", [](const Signer &, const std::string &p) { return p; }, MODULE_SIG_NO_BLOCK,
     "no signature block"},
    {"ShorterThanATrailer", [](const Signer &, const std::string &) { return std::string("MZ"); },
     MODULE_SIG_NO_BLOCK, "no signature block"},
    {"BlockCutShort",
     [](const Signer &s, const std::string &p) {
         std::string text = good_text(s, p);
         // "untrusted comment: " contains "trusted comment: " at index 2. Searching from index 10
         // passes over that one and finds the third line, so the block keeps its first two lines.
         return module_file(p, text.substr(0, text.find("trusted comment: ", 10)));
     },
     MODULE_SIG_BLOCK_CUT_SHORT, "signature block cut short"},
    {"GlobalSignatureMissing",
     [](const Signer &s, const std::string &p) {
         std::string text = good_text(s, p);
         // Starting at size - 2 skips the line end that closes the text, so the search finds the
         // one that closes the third line. Keeping everything up to and including it drops just
         // the global signature.
         size_t last_line = text.rfind('\n', text.size() - 2);
         return module_file(p, text.substr(0, last_line + 1));
     },
     MODULE_SIG_BLOCK_CUT_SHORT, "signature block cut short"},
    {"EmptyBlockText", [](const Signer &, const std::string &p) { return p + trailer(0); },
     MODULE_SIG_BLOCK_CUT_SHORT, "signature block cut short"},
    {"LengthOutsideTheFile",
     [](const Signer &s, const std::string &) {
         std::string text = good_text(s, "tiny");
         // Four payload bytes and the text stand before the trailer, so a length of text size + 5
         // is too long by a single byte.
         return "tiny" + text + trailer(static_cast<uint32_t>(text.size() + 5));
     },
     MODULE_SIG_BLOCK_OUTSIDE_FILE, "block length outside the file"},
    {"OversizedBlock",
     [](const Signer &s, const std::string &p) {
         // The length is one above the limit while the text itself is good, so the refusal comes
         // from the length alone.
         return p + good_text(s, p) + trailer(MODULE_SIG_TEXT_MAX + 1);
     },
     MODULE_SIG_BLOCK_TOO_LARGE, "signature block too large"},
    {"HugeLength", [](const Signer &, const std::string &p) { return p + trailer(0xFFFFFFF4u); },
     MODULE_SIG_BLOCK_TOO_LARGE, "signature block too large"},
    {"BadBase64",
     [](const Signer &s, const std::string &p) {
         std::string text = good_text(s, p);
         // '!' is no base64 digit, and overwriting a character leaves the line's length as it was.
         text[text.find('\n') + 5] = '!';
         return module_file(p, text);
     },
     MODULE_SIG_BAD_BASE64, "bad base64"},
    {"ShortSignatureLine",
     [](const Signer &s, const std::string &p) {
         std::string text = good_text(s, p);
         size_t start = text.find('\n') + 1;
         // The 74 signature bytes take 100 base64 characters, all replaced here. "RUQAAAAA" is
         // valid base64 for six bytes that start with "ED", so the length is what is wrong, not
         // the digits or the algorithm.
         return module_file(p, text.replace(start, 100, "RUQAAAAA"));
     },
     MODULE_SIG_BAD_LENGTH, "signature line has the wrong length"},
    {"LegacyAlgorithm",
     [](const Signer &s, const std::string &p) {
         // minisign marks a signature over the file itself with "Ed" and one over its BLAKE2b hash
         // with "ED". Only the hashed kind is accepted, even when the older one is made with the
         // right key.
         return module_file(p, signature_text(sign_fields(s, p, false)));
     },
     MODULE_SIG_LEGACY_ALGORITHM, "legacy algorithm Ed refused"},
    {"UnknownAlgorithm",
     [](const Signer &s, const std::string &p) {
         SigFields fields = sign_fields(s, p);
         // Changed after signing, so the signature bytes are still those of a good file and only
         // the name is unknown.
         fields.algorithm = "EX";
         return module_file(p, signature_text(fields));
     },
     MODULE_SIG_UNKNOWN_ALGORITHM, "unknown signature algorithm"},
    {"WrongKeyId",
     [](const Signer &s, const std::string &p) {
         SigFields fields = sign_fields(s, p);
         // Turns the id byte 0x13 into 0x12. The signature still fits the payload and the key, so
         // the id has to be compared for this file to be refused.
         fields.key_id[3] ^= 1;
         return module_file(p, signature_text(fields));
     },
     MODULE_SIG_KEY_ID_MISMATCH, "key id does not match"},
    {"RightKeyIdOtherKey",
     [](const Signer &s, const std::string &p) {
         // The same first id byte gives the same key id, while the other seed gives another key.
         // Matching ids only select the key; the signature must still verify.
         Signer impostor = make_signer(8, s.key_id[0]);
         return module_file(p, good_text(impostor, p));
     },
     MODULE_SIG_BAD_SIGNATURE, "signature does not verify"},
    {"FlippedBitInPayload",
     [](const Signer &s, const std::string &p) {
         std::string file = module_file(p, good_text(s, p));
         // Offset 2510 falls in the run of 'x', well away from the header and the block.
         flip_bit(file, p.size() / 2);
         return file;
     },
     MODULE_SIG_BAD_SIGNATURE, "signature does not verify"},
    {"FlippedBitInSignature",
     [](const Signer &s, const std::string &p) {
         SigFields fields = sign_fields(s, p);
         fields.signature[17] ^= 0x20;
         return module_file(p, signature_text(fields));
     },
     MODULE_SIG_BAD_SIGNATURE, "signature does not verify"},
    {"FlippedBitInTrustedComment",
     [](const Signer &s, const std::string &p) {
         std::string text = good_text(s, p);
         // "timestamp:" is 10 characters long, so this hits the third digit and 1700000000 becomes
         // 1740000000. The payload signature doesn't cover the comment; the global signature does.
         flip_bit(text, text.find("timestamp:") + 12);
         return module_file(p, text);
     },
     MODULE_SIG_BAD_GLOBAL_SIGNATURE, "trusted comment signature does not verify"},
    {"EditedTrustedComment",
     [](const Signer &s, const std::string &p) {
         // Both names have the same length, so the block length and the line layout stay right and
         // only the global signature can tell.
         return module_file(p, replace_all(good_text(s, p), "file:store.vsm", "file:other.vsm"));
     },
     MODULE_SIG_BAD_GLOBAL_SIGNATURE, "trusted comment signature does not verify"},
    {"FlippedBitInGlobalSignature",
     [](const Signer &s, const std::string &p) {
         SigFields fields = sign_fields(s, p);
         fields.global[40] ^= 0x01;
         return module_file(p, signature_text(fields));
     },
     MODULE_SIG_BAD_GLOBAL_SIGNATURE, "trusted comment signature does not verify"},
    {"TrustedCommentTooLong",
     [](const Signer &s, const std::string &p) {
         SigFields fields = sign_fields(s, p);
         // The global signature was made for the former comment and no longer fits either, but the
         // length is reported: it is judged before that signature.
         fields.trusted = std::string(MODULE_SIG_TRUSTED_COMMENT_MAX + 1, 'c');
         return module_file(p, signature_text(fields));
     },
     MODULE_SIG_COMMENT_TOO_LONG, "trusted comment too long"},
    {"TextAfterTheFourthLine",
     [](const Signer &s, const std::string &p) { return module_file(p, good_text(s, p) + "x\n"); },
     MODULE_SIG_BLOCK_MALFORMED, "signature block malformed"},
    {"NoUntrustedCommentPrefix",
     [](const Signer &s, const std::string &p) {
         return module_file(p, replace_all(good_text(s, p), "untrusted comment: ", "comment: "));
     },
     MODULE_SIG_BLOCK_MALFORMED, "signature block malformed"},
    {"ZeroByteInBlock",
     [](const Signer &s, const std::string &p) {
         std::string text = good_text(s, p);
         // The zero lands inside the word "untrusted", where code that treats the block as a C
         // string would stop reading.
         text[3] = '\0';
         return module_file(p, text);
     },
     MODULE_SIG_BLOCK_MALFORMED, "signature block malformed"},
    {"SignatureOfAnotherPayload",
     [](const Signer &s, const std::string &p) {
         // The block is whole and correctly signed, but for the payload without the eight added
         // bytes.
         return module_file(p + "appended", good_text(s, p));
     },
     MODULE_SIG_BAD_SIGNATURE, "signature does not verify"},
};

// Adds the table row to the common fixture, so the bad files go through the same verify and the
// same watch on reads outside the file.
class ModuleSignatureBadFile : public ModuleSignatureCheck,
                               public ::testing::WithParamInterface<BadCase> {};

// Both the code and its text are compared, since the text is what tells people why a module was
// refused.
TEST_P(ModuleSignatureBadFile, IsRefusedWithItsReason) {
    const BadCase &bad = GetParam();
    ModuleSigResult result = verify(bad.build(signer, payload), key);
    EXPECT_EQ(result, bad.expected);
    EXPECT_STREQ(module_sig_reason(result), bad.reason);
}

INSTANTIATE_TEST_SUITE_P(Table, ModuleSignatureBadFile, ::testing::ValuesIn(BAD_CASES),
                         [](const ::testing::TestParamInfo<BadCase> &param) {
                             // googletest accepts only letters, digits and underscores in these
                             // names and needs them unique, which is why the rows carry names
                             // without spaces.
                             return std::string(param.param.name);
                         });

TEST_F(ModuleSignatureCheck, AcceptsCrlfLineEnds) {
    // The line ends change after signing. A "\r" left on the trusted comment would be taken as
    // part of the signed text and break the global signature.
    std::string text = replace_all(good_text(signer, payload), "\n", "\r\n");
    EXPECT_EQ(verify(module_file(payload, text), key), MODULE_SIG_OK);
    EXPECT_STREQ(sig->trusted_comment, "timestamp:1700000000\tfile:store.vsm\thashed");
}

TEST_F(ModuleSignatureCheck, AcceptsABlockWithoutTheLastLineEnd) {
    std::string text = good_text(signer, payload);
    // Drops the line end after the global signature, so the fourth line is closed by the end of
    // the text.
    text.pop_back();
    EXPECT_EQ(verify(module_file(payload, text), key), MODULE_SIG_OK);
}

TEST_F(ModuleSignatureCheck, AcceptsAnEmptyPayload) {
    // The file is nothing but a block here, which differs from a file of zero bytes: a payload of
    // length 0 can be signed like any other.
    EXPECT_EQ(verify(module_file("", good_text(signer, "")), key), MODULE_SIG_OK);
}

TEST_F(ModuleSignatureCheck, NothingIsValidWithoutAUsableKey) {
    std::string good = module_file(payload, good_text(signer, payload));
    EXPECT_EQ(verify(good, ""), MODULE_SIG_NO_PUBLIC_KEY);
    // Zero bytes alone count as no key at all, not as a key that fails to parse.
    EXPECT_EQ(verify(good, std::string(3, '\0')), MODULE_SIG_NO_PUBLIC_KEY);
    EXPECT_EQ(verify(good, "untrusted comment: minisign public key\n"), MODULE_SIG_BAD_PUBLIC_KEY);
    EXPECT_EQ(verify(good, "untrusted comment: x\nnot base64 at all\n"), MODULE_SIG_BAD_PUBLIC_KEY);
    EXPECT_EQ(verify(good, key + "trailing garbage\n"), MODULE_SIG_BAD_PUBLIC_KEY);
    // "RWQ" begins the base64 of "Ed", the algorithm name in a minisign public key. "RXQ" decodes
    // to "Et" instead, so the line is still good base64 but names no known algorithm.
    EXPECT_EQ(verify(good, replace_all(key, "\nRWQ", "\nRXQ")), MODULE_SIG_BAD_PUBLIC_KEY);
    // One byte over the limit is a bad key even though the text holds only line ends.
    EXPECT_EQ(verify(good, std::string(MODULE_SIG_PUBLIC_KEY_TEXT_MAX + 1, '\n')),
              MODULE_SIG_BAD_PUBLIC_KEY);
    EXPECT_STREQ(module_sig_reason(MODULE_SIG_NO_PUBLIC_KEY), "no public key");
    EXPECT_STREQ(module_sig_reason(MODULE_SIG_BAD_PUBLIC_KEY), "public key does not parse");
    // The reader is null as well, yet the missing key is the reason given: the key is looked at
    // before the file.
    ModuleSigResult null_key = module_sig_verify(nullptr, 0, nullptr, 0, sig.get());
    EXPECT_EQ(null_key, MODULE_SIG_NO_PUBLIC_KEY);
}

TEST_F(ModuleSignatureCheck, KeyTextMayUseCrlfOmitTheCommentOrEndInAZeroByte) {
    std::string good = module_file(payload, good_text(signer, payload));
    std::string key_line = key.substr(key.find('\n') + 1);
    EXPECT_EQ(verify(good, replace_all(key, "\n", "\r\n")), MODULE_SIG_OK);
    EXPECT_EQ(verify(good, key_line), MODULE_SIG_OK);
    // The zero byte needs this constructor; adding the literal "\0" would append nothing, as it
    // reads as an empty C string.
    EXPECT_EQ(verify(good, key + std::string(1, '\0')), MODULE_SIG_OK);
}

// A signature that minisign 0.11 made for the six bytes "hello\n" with its -W key.
const char MINISIGN_PUBLIC_KEY[] = "untrusted comment: minisign public key CDAF194CDED112F2\n"
                                   "RWTyEtHeTBmvzcCffSutsE2pNtagkuzpXp0bjEjO7MZOHmoJpckTCJI2\n";
// The signature line is split over two literals, which join without a line end between them; the
// text still has four lines.
const char MINISIGN_SIGNATURE[] =
    "untrusted comment: signature from minisign secret key\n"
    "RUTyEtHeTBmvzShVZ4Bjq6XmC+/m/Nb7S0f6E+0rXuf93SaO+hpWu3hzaf+gPg4aTEG5zAIFic3SgyZcg1xMrXXDl+"
    "Yk8AmzhQ8=\n"
    "trusted comment: timestamp:1797803355\tfile:f.txt\thashed\n"
    "Abqxnp4sRSC2h9C7KQ91thp8JTUDrOMDVbErXUTQODoNbbmATmOo8MyP/s1/LL0usxGTO3/tcen1NQ23LYfVCw==\n";

// The signature comes from the tool itself, so a misreading of the format shared by the signing
// helpers and the check would show up here.
TEST_F(ModuleSignatureCheck, VerifiesASignatureMadeByMinisign) {
    EXPECT_EQ(verify(module_file("hello\n", MINISIGN_SIGNATURE), MINISIGN_PUBLIC_KEY),
              MODULE_SIG_OK);
    char hex[MODULE_SIG_KEY_ID_HEX_SIZE];
    module_sig_key_id_hex(sig->key_id, hex);
    EXPECT_STREQ(hex, "CDAF194CDED112F2");
    EXPECT_STREQ(sig->trusted_comment, "timestamp:1797803355\tfile:f.txt\thashed");
    // Also six bytes long, with just the last one changed, so the length gives nothing away.
    EXPECT_EQ(verify(module_file("hello!", MINISIGN_SIGNATURE), MINISIGN_PUBLIC_KEY),
              MODULE_SIG_BAD_SIGNATURE);
}

TEST(ModuleSignatureKeyId, IsShownAsMinisignShowsIt) {
    struct Case {
        uint8_t id[8];
        const char *shown;
    };
    // The id is a 64-bit number stored low byte first and shown in capital hex without leading
    // zeros. In the second row the top byte 0x0B gives a single "B" and so 15 digits; an id of
    // zero still shows one "0".
    const Case cases[] = {
        {{0xF2, 0x12, 0xD1, 0xDE, 0x4C, 0x19, 0xAF, 0xCD}, "CDAF194CDED112F2"},
        {{0x0F, 0x98, 0x87, 0x08, 0xAB, 0x2F, 0xD9, 0x0B}, "BD92FAB0887980F"},
        {{0x01, 0, 0, 0, 0, 0, 0, 0}, "1"},
        {{0, 0, 0, 0, 0, 0, 0, 0}, "0"},
    };
    for (const Case &c : cases) {
        char hex[MODULE_SIG_KEY_ID_HEX_SIZE];
        module_sig_key_id_hex(c.id, hex);
        EXPECT_STREQ(hex, c.shown);
    }
}

TEST_F(ModuleSignatureCheck, ReadsThePayloadInBoundedChunks) {
    MemoryFile file;
    // The size is 307217, an odd number, so an even chunk size leaves a shorter last read.
    std::string big(300 * 1024 + 17, 'p');
    file.bytes = module_file(big, good_text(signer, big));
    EXPECT_EQ(verify(file, key), MODULE_SIG_OK);
    // This is the largest length asked for, not delivered, so it bounds the buffer a reader has to
    // fill.
    EXPECT_LE(file.largest_read, MODULE_SIG_READ_CHUNK);
}

TEST_F(ModuleSignatureCheck, CopesWithShortReads) {
    MemoryFile file;
    file.bytes = module_file(payload, good_text(signer, payload));
    // Seven bytes at a time, the 5020 payload bytes need at least 718 reads. The check has to
    // advance by the count it got back, not by the one it asked for.
    file.short_reads = 7;
    EXPECT_EQ(verify(file, key), MODULE_SIG_OK);
}

TEST_F(ModuleSignatureCheck, AFailingOrOverReportingReaderIsRefused) {
    std::string good = module_file(payload, good_text(signer, payload));
    MemoryFile fails_in_payload;
    fails_in_payload.bytes = good;
    // Only reads that end within the first 100 bytes succeed. The block lies behind the 5020
    // payload bytes, so reads of it fail as well.
    fails_in_payload.fail_at = 100;
    EXPECT_EQ(verify(fails_in_payload, key), MODULE_SIG_READ_FAILED);
    EXPECT_STREQ(module_sig_reason(MODULE_SIG_READ_FAILED), "file read failed");

    MemoryFile over_reports;
    over_reports.bytes = good;
    // A count above the request must not be believed: taken from an unsigned remainder, it would
    // wrap to a huge length.
    over_reports.over_report = true;
    EXPECT_EQ(verify(over_reports, key), MODULE_SIG_READ_FAILED);

    // The key is good here, so the missing read function is what decides.
    ModuleReader no_reader = {nullptr, nullptr};
    EXPECT_EQ(module_sig_verify(&no_reader, static_cast<uint32_t>(good.size()), key.data(),
                                static_cast<uint32_t>(key.size()), sig.get()),
              MODULE_SIG_READ_FAILED);
}

// The base64 lines are read as minisign writes them and nothing looser. The global signature
// (64 bytes) ends in a group with two "=", the signature line (74 bytes) in one with one.
TEST_F(ModuleSignatureCheck, ReadsOnlyCanonicalPaddedBase64) {
    const std::string text = good_text(signer, payload);
    // As above, size - 2 steps over the closing line end; what follows the one before it is the
    // global signature line.
    const size_t global_at = text.rfind('\n', text.size() - 2) + 1;
    const std::string global = text.substr(global_at, text.size() - 1 - global_at);
    ASSERT_EQ(global.size(), 88u);
    ASSERT_EQ(global.substr(86), "==");
    const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // The last digit before "==" carries 2 bits of the last byte and 4 spare bits.
    std::string spare_bit = global;
    // A canonical last digit has its four low bits clear, so its index is a multiple of 16 and the
    // XOR sets the lowest: 'A' becomes 'B', 'Q' becomes 'R'. A loose decoder would return the same
    // 64 bytes for both spellings.
    spare_bit[85] = digits[digits.find(global[85]) ^ 1];
    std::string url_safe = global;
    url_safe[10] = '-';
    struct Case {
        const char *name;
        std::string line;
        ModuleSigResult expected;
    };
    // Digits are judged before length: a line that decodes cleanly to the wrong size is a bad
    // length. 84 digits make 63 bytes, "AA==" adds one for 64, and "AAA=" adds two for 65. Parsing
    // checks form only, so another last byte passes although that signature would not verify.
    const Case cases[] = {
        {"as written", global, MODULE_SIG_OK},
        {"padding left out", global.substr(0, 86), MODULE_SIG_BAD_BASE64},
        {"half the padding", global.substr(0, 87), MODULE_SIG_BAD_BASE64},
        {"a group of padding more", global + "====", MODULE_SIG_BAD_BASE64},
        {"padding inside", global.substr(0, 40) + "==" + global.substr(42), MODULE_SIG_BAD_BASE64},
        {"a spare bit set", spare_bit, MODULE_SIG_BAD_BASE64},
        {"url-safe digit", url_safe, MODULE_SIG_BAD_BASE64},
        {"a space", global.substr(0, 44) + " " + global.substr(44, 43), MODULE_SIG_BAD_BASE64},
        {"too long to decode", std::string(4 * 44, 'A'), MODULE_SIG_BAD_BASE64},
        {"empty", "", MODULE_SIG_BAD_LENGTH},
        {"another last byte", global.substr(0, 84) + "AA==", MODULE_SIG_OK},
        {"a byte short", global.substr(0, 84), MODULE_SIG_BAD_LENGTH},
        {"a byte more", global.substr(0, 84) + "AAA=", MODULE_SIG_BAD_LENGTH},
    };
    for (const Case &c : cases) {
        // The first three lines stay as signed and the row's text becomes the fourth.
        std::string changed = text.substr(0, global_at) + c.line + "\n";
        EXPECT_EQ(
            module_sig_parse_text(changed.data(), static_cast<uint32_t>(changed.size()), sig.get()),
            c.expected)
            << c.name;
    }
}

TEST_F(ModuleSignatureCheck, ParsesASignatureTextOnItsOwn) {
    std::string text = good_text(signer, payload);
    EXPECT_EQ(module_sig_parse_text(text.data(), static_cast<uint32_t>(text.size()), sig.get()),
              MODULE_SIG_OK);
    EXPECT_EQ(0, std::memcmp(sig->key_id, signer.key_id, 8));
    // The text is no signature block either, but its size is judged before its content.
    std::string big(MODULE_SIG_TEXT_MAX + 1, 'x');
    EXPECT_EQ(module_sig_parse_text(big.data(), static_cast<uint32_t>(big.size()), sig.get()),
              MODULE_SIG_BLOCK_TOO_LARGE);
}

TEST_F(ModuleSignatureCheck, EveryResultHasItsOwnReason) {
    // Relies on the results being numbered from 0 up to MODULE_SIG_RESULT_COUNT without gaps.
    // Starting the inner loop at a + 1 compares each pair once and never a result with itself.
    for (ModuleSigResult a = 0; a < MODULE_SIG_RESULT_COUNT; ++a) {
        ASSERT_NE(module_sig_reason(a), nullptr);
        for (ModuleSigResult b = a + 1; b < MODULE_SIG_RESULT_COUNT; ++b) {
            EXPECT_STRNE(module_sig_reason(a), module_sig_reason(b));
        }
    }
    // Values just outside the range on both sides get the fallback text rather than a read past
    // the known reasons.
    EXPECT_STREQ(module_sig_reason(-1), "unknown result");
    EXPECT_STREQ(module_sig_reason(MODULE_SIG_RESULT_COUNT), "unknown result");
}

} // namespace module_signature_test
