// Message texts: the host's when it offers one, otherwise the built-in English text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/message_strings.h"
#include "support/test_host.h"

namespace message_strings_test {

using Lines = std::vector<std::string>;

// Indexed by message id, so the order is part of the test: "exit" is 1 and "downloading..." is 10.
// With too few entries the rest would be null pointers, which u16 cannot turn into a string.
const char *const BUILT_IN[MSG_COUNT] = {
    "load error",
    "exit",
    "back to AS",
    "out of memory",
    "please close some applications!",
    "system error!",
    "network error!",
    "load error and retry",
    "insert sim",
    "insufficient memory",
    "downloading...",
    "fails to load!",
    "Insert T-Card",
};

// The splash screen's buffer: 256 characters in 512 bytes.
struct TextBuffer {
    // Filled with 0xBEEF, which no text here contains, so that a unit nobody wrote can be
    // recognised afterwards.
    vm_wchar text[256];
    TextBuffer() {
        for (vm_wchar &c : text) {
            c = 0xBEEF;
        }
    }
    // Reads up to the first zero unit, so it may be used only after a call that terminated the
    // text; an unwritten buffer holds no zero.
    std::u16string str() const { return std::u16string(reinterpret_cast<const char16_t *>(text)); }
    bool untouched() const {
        for (vm_wchar c : text) {
            if (c != 0xBEEF) {
                return false;
            }
        }
        return true;
    }
};

// Widens byte by byte, which is right for ASCII alone. A character of two UTF-8 bytes would become
// two units.
std::u16string u16(const std::string &ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

// The flag makes the host offer its string operation; the map decides for which ids it has a text.
host::Profile with_host_strings(std::map<int, std::string> strings) {
    host::Profile profile;
    profile.host_string_res = true;
    profile.host_strings = std::move(strings);
    return profile;
}

TEST(MessageStrings, WithoutTheHostOperationEveryIdGivesItsBuiltInText) {
    test::TestHost host;
    host.start();
    for (MessageId id = 0; id < MSG_COUNT; ++id) {
        host.clear_log();
        TextBuffer buffer;
        ASSERT_EQ(vm_tarsk_get_sys_res_by_id(buffer.text, 256, id), 1);
        EXPECT_EQ(buffer.str(), u16(BUILT_IN[id]));
        // The first line reports the absent operation, the second the text it therefore could not
        // give; the built-in text is used after both.
        EXPECT_EQ(host.messages(),
                  Lines({"API is NULL", "str[" + std::to_string(id) + "] is NULL"}));
        EXPECT_EQ(get_host_string(id), nullptr);
    }
}

TEST(MessageStrings, RefusedArgumentsLeaveTheBufferAlone) {
    test::TestHost host;
    host.start();
    TextBuffer buffer;
    // 13 is MSG_COUNT, the first number past the last id.
    EXPECT_EQ(vm_tarsk_get_sys_res_by_id(buffer.text, 256, 13), 0);
    EXPECT_EQ(vm_tarsk_get_sys_res_by_id(buffer.text, 256, -1), 0);
    EXPECT_EQ(vm_tarsk_get_sys_res_by_id(nullptr, 256, MSG_DOWNLOADING), 0);
    EXPECT_EQ(vm_tarsk_get_sys_res_by_id(buffer.text, 0, MSG_DOWNLOADING), 0);
    EXPECT_TRUE(buffer.untouched());
    // One line for each of the four refused calls. The parentheses matter: this is the constructor
    // taking a count and a value.
    EXPECT_EQ(host.messages(), Lines(4, "vm_tarsk_get_sys_res_by_id input error"));
}

TEST(MessageStrings, HostTextsReplaceEveryBuiltInOne) {
    std::map<int, std::string> strings;
    for (int id = 0; id < MSG_COUNT; ++id) {
        strings[id] = "Text " + std::to_string(id) + " \xc3\xa4"; // ends in a-umlaut
    }
    test::TestHost host(with_host_strings(strings));
    host.start();
    for (MessageId id = 0; id < MSG_COUNT; ++id) {
        TextBuffer buffer;
        ASSERT_EQ(vm_tarsk_get_sys_res_by_id(buffer.text, 256, id), 1);
        // The two bytes c3 a4 must arrive as the single unit 0x00E4, so that character is appended
        // here and does not pass through u16.
        EXPECT_EQ(buffer.str(), u16("Text " + std::to_string(id) + " ") + u"\u00e4");
    }
    // Log lines belong to the fallback; a text from the host is delivered silently.
    EXPECT_TRUE(host.messages().empty());
}

TEST(MessageStrings, HostWithoutATextForAnIdGivesTheBuiltInOne) {
    test::TestHost host(with_host_strings({{MSG_EXIT, "Ende"}}));
    host.start();
    TextBuffer exit_text;
    TextBuffer downloading;
    EXPECT_EQ(vm_tarsk_get_sys_res_by_id(exit_text.text, 256, MSG_EXIT), 1);
    EXPECT_EQ(vm_tarsk_get_sys_res_by_id(downloading.text, 256, MSG_DOWNLOADING), 1);
    EXPECT_EQ(exit_text.str(), u"Ende");
    EXPECT_EQ(downloading.str(), u"downloading...");
    // The operation exists, so "API is NULL" does not appear, and the id whose text the host had
    // is not reported.
    EXPECT_EQ(host.messages(), Lines({"str[10] is NULL"}));
}

TEST(MessageStrings, TheHostOperationIsLookedUpAtEveryRequest) {
    test::TestHost host(with_host_strings({{MSG_EXIT, "Ende"}}));
    host.start();
    TextBuffer before;
    vm_tarsk_get_sys_res_by_id(before.text, 256, MSG_EXIT);
    // vm_platform_forget_ops is deliberately not called: the change has to show without it, since
    // this operation's address is not kept between requests.
    host.ops().remove("vm_tarsk_get_string_res");
    TextBuffer after;
    vm_tarsk_get_sys_res_by_id(after.text, 256, MSG_EXIT);
    EXPECT_EQ(before.str(), u"Ende");
    EXPECT_EQ(after.str(), u"exit");
}

TEST(MessageStrings, TheSizeLimitsTheCopyAndTheZeroFill) {
    test::TestHost host(with_host_strings({{MSG_EXIT, "abcdefgh"}}));
    host.start();
    TextBuffer from_host;
    TextBuffer built_in;
    // The host's copy counts characters, its conversion bytes; the size goes to both as is.
    EXPECT_EQ(vm_tarsk_get_sys_res_by_id(from_host.text, 4, MSG_EXIT), 1);
    EXPECT_EQ(vm_tarsk_get_sys_res_by_id(built_in.text, 8, MSG_DOWNLOADING), 1);
    // For the host, 4 counts characters: three letters and the terminator fill units 0 to 3. For
    // the built-in text, 8 counts bytes, which is four units and again three letters. Unit 4 lies
    // beyond both.
    EXPECT_EQ(from_host.str(), u"abc");
    EXPECT_EQ(built_in.str(), u"dow");
    EXPECT_EQ(from_host.text[4], 0xBEEF); // only the first size bytes were zero-filled
    EXPECT_EQ(built_in.text[4], 0xBEEF);
}

} // namespace message_strings_test
