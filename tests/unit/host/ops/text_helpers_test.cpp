// The platform's text helpers as the host provides them.
#include <gtest/gtest.h>

#include <string>

#include "platform/vm_platform.h"
#include "support/test_host.h"

namespace text_helpers_test {

// Checks the vm_ calls for text, memory, string resources and device state against a running
// TestHost. GoogleTest builds a new fixture object for each test, so SetUp gives each TextHelpers
// test a freshly started host with its own heap counts. The DeviceStrings and DeviceState tests
// stand outside the fixture because they hand a Profile to the host's constructor, which has to
// happen before start().
class TextHelpers : public ::testing::Test {
  protected:
    void SetUp() override { host.start(); }
    test::TestHost host;
};

TEST_F(TextHelpers, AsciiToUcs2NeverWritesPastItsSizeAndTerminates) {
    struct Case {
        // The size is in bytes, and a character takes two. Six bytes are three units, so "ab" and
        // the terminator fit; a seventh byte adds nothing, and two bytes leave room for the
        // terminator alone.
        int32_t size;
        const char *text;
        std::u16string expected;
    } cases[] = {
        {16, "abc", u"abc"},  {8, "abc", u"abc"}, {6, "abcdef", u"ab"},
        {7, "abcdef", u"ab"}, {2, "abc", u""},    {16, "", u""},
    };
    for (const Case &c : cases) {
        vm_wchar buffer[16];
        // The fill is not zero, so a missing terminator or a stray write shows up in the checks
        // below.
        std::fill(std::begin(buffer), std::end(buffer), vm_wchar{0xAAAA});
        vm_ascii_to_ucs2(buffer, c.size, c.text);
        std::u16string got(reinterpret_cast<const char16_t *>(buffer));
        EXPECT_EQ(got, c.expected) << c.size << " " << c.text;
        // Starts at the first unit that is not wholly inside the size: for 7 bytes that is 7 / 2 =
        // 3, so buffer[3] must still hold the fill.
        for (int i = c.size / 2; i < 16; ++i) {
            EXPECT_EQ(buffer[i], 0xAAAA) << "wrote past " << c.size << " bytes";
        }
    }
    // One byte cannot hold even the terminator, so the call reports -1 and leaves the unit as it
    // was.
    vm_wchar one = 0xAAAA;
    EXPECT_EQ(vm_ascii_to_ucs2(&one, 1, "x"), -1);
    EXPECT_EQ(one, 0xAAAA);
}

// What a module writes on the desktop is UTF-8: each character becomes one UCS-2 character,
// and a text that is not UTF-8, or that UCS-2 cannot hold, becomes nothing.
TEST_F(TextHelpers, AsciiToUcs2ReadsTheRestAsUtf8AndRefusesWhatIsNot) {
    struct Case {
        const char *text;
        // Counts the UCS-2 characters written, without the terminator, or is -1 for a refused
        // text. The first row has 13 bytes of UTF-8 but 12 characters, as the accented letter
        // takes two bytes.
        int32_t result;
        std::u16string expected;
    } cases[] = {
        {"E:\\h\xc3\xa9llo.vxp", 12, u"E:\\h\u00e9llo.vxp"},
        {"\xe4\xb8\xad\xe6\x96\x87", 2, u"\u4e2d\u6587"},
        {"ab\xc3\xa9\xc3\xa9\xc3\xa9", 3, u"ab\u00e9"}, // cut to the buffer, at a character
        {"h\xe9llo", -1, u""},                          // Latin-1, not UTF-8
        {"a\xc3", -1, u""},                             // cut inside a character
        {"\xc0\xaf", -1, u""},                          // an overlong "/"
        {"\xed\xa0\x80", -1, u""},                      // a surrogate
        {"a\xf0\x9f\x98\x80", -1, u""},                 // past U+FFFF
    };
    for (const Case &c : cases) {
        vm_wchar buffer[16];
        std::fill(std::begin(buffer), std::end(buffer), vm_wchar{0xAAAA});
        // The row that begins with "ab" gets 8 bytes: three characters and the terminator. The
        // others get all 32 bytes of the buffer, so nothing but their content can shorten them.
        int32_t size = std::string(c.text).rfind("ab", 0) == 0 ? 8 : 32;
        EXPECT_EQ(vm_ascii_to_ucs2(buffer, size, c.text), c.result) << c.text;
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(buffer)), c.expected) << c.text;
    }
}

TEST_F(TextHelpers, WstrncpyCopiesAtMostSizeMinusOneCharacters) {
    const vm_wchar source[] = {'h', 'e', 'l', 'l', 'o', 0};
    vm_wchar buffer[8];
    std::fill(std::begin(buffer), std::end(buffer), vm_wchar{0xAAAA});
    // Here the size counts characters, not bytes, and includes the terminator: 4 gives "hel" and a
    // zero in buffer[3], so buffer[4] keeps the fill.
    vm_wstrncpy(buffer, source, 4);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(buffer)), u"hel");
    EXPECT_EQ(buffer[4], 0xAAAA);
    vm_wstrncpy(buffer, source, 8);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(buffer)), u"hello");
}

TEST_F(TextHelpers, LowerCaseEndsWithAndStrtoi) {
    char text[] = "TrUe Value";
    // Source and destination are the same array, so the conversion has to work in place.
    vm_lower_case(text, text);
    EXPECT_STREQ(text, "true value");

    // The result is 0 for a match and -1 for none, so it must not be read as a truth value. The
    // suffix is compared as plain text: "ajar" matches "jar" without a dot.
    EXPECT_EQ(vm_ends_with("E:\\a.jar", "jar"), 0);
    EXPECT_EQ(vm_ends_with("E:\\ajar", "jar"), 0);
    EXPECT_EQ(vm_ends_with("E:\\a.vxp", "jar"), -1);
    EXPECT_EQ(vm_ends_with("ar", "jar"), -1);
    EXPECT_EQ(vm_ends_with("", ""), 0);

    struct {
        const char *text;
        // Reading skips leading spaces, stops at the first character that is no digit, gives 0 if
        // there was no number, and holds values too large to the int32_t limits. The lowest limit
        // is written as a subtraction because 2147483648 does not fit an int.
        int32_t value;
    } ints[] = {{"16777215", 16777215},
                {"72", 72},
                {" -3", -3},
                {"12px", 12},
                {"x", 0},
                {"", 0},
                {"99999999999", 2147483647},
                {"-99999999999", -2147483647 - 1}};
    for (const auto &c : ints) {
        EXPECT_EQ(strtoi(c.text), c.value) << c.text;
    }
}

TEST_F(TextHelpers, HeapCountsCallsLiveAndPeakBytes) {
    host::Heap &heap = host.rt().heap;
    void *a = vm_malloc(100);
    void *b = vm_malloc(50);
    EXPECT_EQ(heap.live_bytes(), 150u);
    vm_free(a);
    void *c = vm_malloc(10);
    // 150 less the freed 100 is 50, and the new 10 make 60. The peak stays at 150, since it never
    // goes down with a free.
    EXPECT_EQ(heap.live_bytes(), 60u);
    EXPECT_EQ(heap.peak_bytes(), 150u);
    vm_free(b);
    vm_free(c);
    // Freeing null is allowed and not counted: frees() is still 3 below.
    vm_free(nullptr);
    EXPECT_EQ(heap.allocations(), 3u);
    EXPECT_EQ(heap.frees(), 3u);
    EXPECT_EQ(heap.live_bytes(), 0u);
}

TEST(DeviceStrings, OfferedOnlyWhenTheProfileSaysSo) {
    {
        // The inner block destroys this host before the second one, with its own profile, is
        // built.
        test::TestHost host;
        host.start();
        EXPECT_EQ(vm_platform_lookup("vm_tarsk_get_string_res"), nullptr);
    }
    host::Profile profile;
    profile.host_string_res = true;
    profile.host_strings[10] = "загрузка";
    test::TestHost host(profile);
    host.start();
    auto get =
        reinterpret_cast<vm_tarsk_get_string_res_fn>(vm_platform_lookup("vm_tarsk_get_string_res"));
    ASSERT_NE(get, nullptr);
    // An id the profile has no string for gives null, so a caller has to check before reading.
    EXPECT_EQ(get(3), nullptr);
    const vm_wchar *text = get(10);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(text)), u"загрузка");
    EXPECT_EQ(get(10), text); // the host keeps it
}

TEST(DeviceState, SimImsiUserAgentAndAccessPoint) {
    host::Profile profile;
    profile.apn_proxy = "10.0.0.172";
    profile.apn_port = 8080;
    profile.device_user_agent = "Phone/1.0";
    test::TestHost host(profile);
    host.start();
    EXPECT_EQ(vm_has_sim_card(), 1);
    EXPECT_STREQ(vm_get_imsi(), "001010123456789");
    // Six bytes hold "Phone" and its terminator, so the longer user agent is cut to fit and the
    // call still returns 0.
    char agent[6];
    EXPECT_EQ(vm_get_sys_property(VM_SYS_PROPERTY_USER_AGENT, agent, sizeof agent), 0);
    EXPECT_STREQ(agent, "Phone");
    uint8_t record[VM_APN_INFO_SIZE];
    vm_get_apn_info(record);
    int32_t port = 0;
    // The record is plain bytes with the port at offset 4 and the proxy's text at offset 80.
    // Copying the port out avoids reading an int32_t through a pointer that may not be aligned for
    // it.
    std::memcpy(&port, record + 4, 4);
    EXPECT_EQ(port, 8080);
    EXPECT_STREQ(reinterpret_cast<const char *>(record + 80), "10.0.0.172");

    host.rt().profile.sim_imsi = "";
    EXPECT_EQ(vm_get_imsi(), nullptr);
    // The host is already running: the profile is consulted at the call, so a change made now
    // shows in the next answer.
    host.rt().profile.sim_present = false;
    EXPECT_EQ(vm_has_sim_card(), 0);
}

} // namespace text_helpers_test
