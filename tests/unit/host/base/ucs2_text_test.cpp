// UTF-8 texts from the profile into the platform's UCS-2: every malformed sequence
// becomes one U+FFFD and never a character it was not.
#include <gtest/gtest.h>

#include <string>

#include "base/ucs2_text.h"

namespace ucs2_text_test {

// Conversion and validation are checked on the same bytes, because they answer different
// questions: a text can be valid UTF-8 and still need a replacement character in UCS-2.
TEST(Utf8ToUcs2, MalformedSequencesBecomeTheReplacementCharacter) {
    struct Case {
        const char *what;
        std::string in;
        std::u16string out;
        bool valid;
    };
    // The four-byte character is well formed, so it counts as valid, but it does not fit one
    // 16-bit unit and becomes a single U+FFFD. A cut sequence such as e2 82 gives one replacement
    // for both bytes, while ff fe gives two, since neither byte can start a sequence.
    const Case cases[] = {
        {"ascii", "s\xc3\xad 37%", u"s\u00ed 37%", true},
        {"three bytes", "\xe2\x82\xac", u"\u20ac", true},
        {"beyond the basic plane", "\xf0\x9f\x98\x80!", u"\ufffd!", true},
        {"stray continuation",
         "a\x80"
         "b",
         u"a\ufffdb", false},
        {"lead without continuation", "\xc3(", u"\ufffd(", false},
        {"cut at the end", "ab\xe2\x82", u"ab\ufffd", false},
        {"overlong slash", "\xc0\xaf", u"\ufffd", false},
        {"overlong three bytes",
         "\xe0\x80\xaf"
         "x",
         u"\ufffdx", false},
        {"surrogate", "\xed\xa0\x80", u"\ufffd", false},
        {"past U+10FFFF", "\xf4\x90\x80\x80", u"\ufffd", false},
        {"never a lead", "\xff\xfe", u"\ufffd\ufffd", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(host::utf8_to_ucs2(c.in), c.out) << c.what;
        EXPECT_EQ(host::is_utf8(c.in), c.valid) << c.what;
    }
}

} // namespace ucs2_text_test
