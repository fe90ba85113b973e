// Outside text made safe for one log line.
#include <gtest/gtest.h>

#include <string>

#include "log/log_text.h"

namespace log_text_test {

std::string escaped(const std::string &text, uint32_t size) {
    std::string out(size + 8, 'Z'); // bytes past size must stay as they are
    uint32_t n = log_escape(out.data(), size, reinterpret_cast<const uint8_t *>(text.data()),
                            static_cast<uint32_t>(text.size()));
    EXPECT_LT(n, size) << text;
    EXPECT_EQ(out[n], '\0') << text;
    EXPECT_EQ(out.substr(size), std::string(8, 'Z')) << text;
    return out.substr(0, n);
}

struct EscapeCase {
    const char *name;
    std::string text;
    uint32_t size;
    std::string out;
};

TEST(LogText, ControlCharactersHighBytesAndBackslashesAreEscapedAndALongTextCutWhole) {
    const EscapeCase cases[] = {
        {"plain", "Content-Length: 10", 64, "Content-Length: 10"},
        {"line ends and tabs", "a\r\nb\tc", 64, "a\\x0d\\x0ab\\x09c"},
        {"backslash, DEL and a high byte", "\\\x7f\xc3", 64, "\\\\\\x7f\\xc3"},
        {"exactly fits", "abcdefghi", 10, "abcdefghi"},
        {"one too many", "abcdefghij", 10, "abcdef..."},
        {"an escape is never cut", "abcde\x01xyz", 10, "abcde..."},
        {"room for the ellipsis only", "abcdef", 4, "..."},
        {"no room at all", "abcdef", 3, ""},
        {"empty", "", 1, ""},
    };
    for (const EscapeCase &c : cases) {
        EXPECT_EQ(escaped(c.text, c.size), c.out) << c.name;
    }
    char out[8];
    EXPECT_EQ(log_escape_text(out, sizeof out, nullptr), 0u);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(log_escape_text(out, sizeof out, "a\nb"), 6u);
    EXPECT_STREQ(out, "a\\x0ab");
}

} // namespace log_text_test
