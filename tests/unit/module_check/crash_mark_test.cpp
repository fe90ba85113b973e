// The crash mark "vesksm.mark": its bytes, and what it says about a release on the host's
// drives as starts come and go.
#include "module_check/crash_mark.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "storage/committed_record.h"
#include "support/launcher_on_card.h"

namespace crash_mark_test {

using Lines = std::vector<std::string>;

// The three releases differ in one thing at a time: RELEASE_6 in the version, the resigned one in
// the last digest byte, 9 for 8.
const ModuleRelease RELEASE_5 = {5, {1, 2, 3, 4, 5, 6, 7, 8}};
const ModuleRelease RELEASE_5_RESIGNED = {5, {1, 2, 3, 4, 5, 6, 7, 9}};
const ModuleRelease RELEASE_6 = {6, {1, 2, 3, 4, 5, 6, 7, 8}};

std::string mark_bytes(const ModuleRelease &release, uint32_t starts) {
    CrashMark mark = {release, starts};
    uint8_t bytes[CRASH_MARK_SIZE];
    crash_mark_encode(&mark, bytes);
    // The length is passed because the bytes contain zeros, at which a plain C string would end.
    return std::string(reinterpret_cast<const char *>(bytes), sizeof bytes);
}

std::optional<CrashMark> decoded_mark(const std::string &bytes) {
    // Starts out with values other than zero, so the zeros expected after a failed decode must
    // have been written by the decoder.
    CrashMark mark = {{77, {9}}, 77};
    if (!crash_mark_decode(reinterpret_cast<const uint8_t *>(bytes.data()),
                           static_cast<uint32_t>(bytes.size()), &mark)) {
        EXPECT_EQ(mark.starts, 0u) << "a damaged mark names nothing";
        EXPECT_EQ(mark.release.version, 0u);
        return std::nullopt;
    }
    return mark;
}

TEST(CrashMarkBytes, AreTheMagicTheReleaseTheStartsAndTheStandardCrc32) {
    std::string two = mark_bytes(RELEASE_5, 2);
    // Four bytes of magic, the version with its low byte first (5 is 05 00 00 00), eight digest
    // bytes and the starts: 4 + 4 + 8 + 4 = 20. The explicit length keeps the zeros inside the
    // literal.
    EXPECT_EQ(two.substr(0, 20), std::string("SMCM\x05\0\0\0\x01\x02\x03\x04\x05\x06\x07\x08"
                                             "\x02\0\0\0",
                                             20));
    // The sum covers the 20 bytes before it and is stored right behind them, at offset 20.
    uint32_t crc = committed_record_crc32(reinterpret_cast<const uint8_t *>(two.data()), 20);
    EXPECT_EQ(committed_record_get_u32(reinterpret_cast<const uint8_t *>(two.data()) + 20), crc);
    auto back = decoded_mark(two);
    ASSERT_TRUE(back);
    EXPECT_TRUE(same_release(back->release, RELEASE_5));
    EXPECT_EQ(back->starts, 2u);

    std::string flipped = two;
    // Offset 9 is the second digest byte, so 02 becomes 03 while the stored sum stays as it was.
    flipped[9] ^= 0x01;
    // The sum takes bytes 20 to 23, so a cut to 23 bytes loses its last one.
    std::string torn = two.substr(0, 23);
    std::string version_record = std::string("SMVR", 4) + two.substr(4);
    for (const std::string &bytes : {flipped, torn, two + "x", version_record, std::string()}) {
        EXPECT_FALSE(decoded_mark(bytes)) << ::testing::PrintToString(bytes);
    }
}

class CrashMarkOnCard : public test::LauncherOnCard {
  protected:
    // The paths of the files deleted so far, in order.
    Lines deleted() const {
        Lines out;
        for (const auto &event : host.events("file_delete")) {
            out.push_back(event["path"]);
        }
        return out;
    }
};

TEST_F(CrashMarkOnCard, CountsTheStartsOfOneReleaseInARowAndRefusesItAfterTwo) {
    // With no mark on the card nothing is refused.
    EXPECT_FALSE(crash_mark_refuses(&RELEASE_5));
    crash_mark_before_start(&RELEASE_5);
    EXPECT_EQ(card("vesksm.mark"), mark_bytes(RELEASE_5, 1));
    EXPECT_FALSE(crash_mark_refuses(&RELEASE_5)); // one death may be a power cut
    crash_mark_before_start(&RELEASE_5);
    EXPECT_EQ(card("vesksm.mark"), mark_bytes(RELEASE_5, 2));
    EXPECT_TRUE(crash_mark_refuses(&RELEASE_5));
    // The mark is written as a new copy and renamed, so no copy may remain after a completed
    // write.
    EXPECT_FALSE(card("vesksm.mark.new"));
    // Only that release: another version, or the same version signed anew, is another one.
    EXPECT_FALSE(crash_mark_refuses(&RELEASE_6));
    EXPECT_FALSE(crash_mark_refuses(&RELEASE_5_RESIGNED));
    // The one line carries the count of 1 that the first start left; the refusal at 2 adds no line
    // of its own.
    EXPECT_EQ(host.messages(),
              Lines({"vesksm.mark: version 5 has not reported that it runs since 1 start(s)"}));

    crash_mark_before_start(&RELEASE_5_RESIGNED);
    // Another release starts again at 1 instead of adding to the 2, and the earlier count is lost
    // with it.
    EXPECT_EQ(card("vesksm.mark"), mark_bytes(RELEASE_5_RESIGNED, 1));
    EXPECT_FALSE(crash_mark_refuses(&RELEASE_5)) << "the mark names one release at a time";
}

TEST_F(CrashMarkOnCard, AClearTakesBothFilesTheNewCopyFirstAndOnlyAfterAStartOfThisRun) {
    put("vesksm.mark", mark_bytes(RELEASE_5, 2)); // left by an earlier run
    crash_mark_clear();
    EXPECT_TRUE(deleted().empty()) << "this run started nothing";
    EXPECT_TRUE(crash_mark_refuses(&RELEASE_5));

    // This start is what lets the next clear delete; the mark on the card now names version 6.
    crash_mark_before_start(&RELEASE_6);
    put("vesksm.mark.new", mark_bytes(RELEASE_6, 1)); // as a cut before a rename leaves it
    Lines before = deleted();
    crash_mark_clear();
    Lines after = deleted();
    // Skips the deletions made before the clear, so a delete during the mark's own write is not
    // counted as the clear's.
    Lines by_clear(after.begin() + static_cast<long>(before.size()), after.end());
    // In this order a power cut between the two deletes leaves vesksm.mark, not a lone new copy.
    EXPECT_EQ(by_clear, Lines({"E:\\mre\\vesksm.mark.new", "E:\\mre\\vesksm.mark"}));
    EXPECT_FALSE(card("vesksm.mark"));
    EXPECT_FALSE(card("vesksm.mark.new"));
    EXPECT_FALSE(crash_mark_refuses(&RELEASE_6));
    crash_mark_clear(); // nothing more to clear
    // The two deletions of the first clear are all there are: the second one deletes nothing.
    EXPECT_EQ(deleted().size(), before.size() + 2);
    EXPECT_TRUE(host.messages().empty());
}

TEST_F(CrashMarkOnCard, ADamagedMarkNamesNothingAndTheNextStartWritesAWholeOne) {
    // Ten bytes end inside the digest, so neither the starts nor the sum are there.
    put("vesksm.mark", mark_bytes(RELEASE_5, 2).substr(0, 10));
    EXPECT_FALSE(crash_mark_refuses(&RELEASE_5));
    crash_mark_before_start(&RELEASE_5);
    // The count begins at 1, not 3: the 2 in the damaged mark is not carried over.
    EXPECT_EQ(card("vesksm.mark"), mark_bytes(RELEASE_5, 1));
}

TEST_F(CrashMarkOnCard, AMarkThatCannotBeWrittenIsLoggedAndTheStartGoesOn) {
    // Each open fails from here on, for reading as well as for writing, so the start meets an
    // unreadable mark before an unwritable one.
    HOST_OP(host.ops(), vm_file_open,
            [](const vm_wchar *, uint32_t, uint32_t) -> int32_t { return -1; });
    vm_platform_forget_ops();
    crash_mark_before_start(&RELEASE_5);
    ASSERT_EQ(host.raw_log().size(), 1u);
    // messages() gives the text alone, so the tab-separated field before it is looked for in the
    // raw line.
    EXPECT_NE(host.raw_log()[0].find("\t2\t"), std::string::npos) << "a failure of the platform";
    EXPECT_EQ(host.messages(), Lines({"fails to write vesksm.mark"}));
}

} // namespace crash_mark_test
