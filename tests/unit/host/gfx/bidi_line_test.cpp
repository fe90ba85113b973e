// Right-to-left lines: logical order in, the order on the screen out.
#include "gfx/bidi_line.h"

#include <gtest/gtest.h>

#include "base/ucs2_text.h"

namespace bidi_line_test {

struct BidiCase {
    const char *what;
    std::u16string logical;
    std::u16string visual;
};

class BidiLine : public ::testing::TestWithParam<BidiCase> {};

TEST_P(BidiLine, ShowsTheLineInVisualOrder) {
    const BidiCase &c = GetParam();
    EXPECT_EQ(host::gfx::visual_line(c.logical), c.visual)
        << c.what << ": got " << host::ucs2_to_utf8(host::gfx::visual_line(c.logical));
}

// Hebrew: shin lamed vav final-mem ("shalom"), and shin gimel yod alef he ("error").
INSTANTIATE_TEST_SUITE_P(
    Lines, BidiLine,
    ::testing::Values(
        BidiCase{"empty", u"", u""},
        BidiCase{"a Latin line keeps its order", u"insert sim", u"insert sim"},
        BidiCase{"Hebrew letters are reversed", u"\u05E9\u05DC\u05D5\u05DD",
                 u"\u05DD\u05D5\u05DC\u05E9"},
        BidiCase{"numbers keep their order inside Hebrew", u"\u05E9\u05D2\u05D9\u05D0\u05D4 12",
                 u"12 \u05D4\u05D0\u05D9\u05D2\u05E9"},
        BidiCase{"a Latin word inside Hebrew keeps its order", u"\u05E9\u05DC\u05D5\u05DD SIM",
                 u"SIM \u05DD\u05D5\u05DC\u05E9"},
        BidiCase{"brackets are mirrored in a right-to-left run", u"(\u05E9\u05DC\u05D5\u05DD)",
                 u"(\u05DD\u05D5\u05DC\u05E9)"},
        BidiCase{"a line that starts in Latin runs left to right", u"SIM \u05E9\u05DC\u05D5\u05DD",
                 u"SIM \u05DD\u05D5\u05DC\u05E9"},
        BidiCase{"a line without letters runs right to left", u"(37%) !", u"! (37%)"},
        // beh beh: initial and final forms, the initial one at the right.
        BidiCase{"Arabic letters join", u"\u0628\u0628", u"\uFE90\uFE91"},
        // beh alone, between two spaces, keeps its isolated form.
        BidiCase{"a lone Arabic letter stands isolated", u"\u0628", u"\uFE8F"},
        // lam alef: one ligature, nothing left where the alef was.
        BidiCase{"lam and alef make one ligature", u"\u0644\u0627", u"\uFEFB"},
        BidiCase{"direction marks leave no trace", u"\u200F\u05E9\u05DC", u"\u05DC\u05E9"},
        BidiCase{"characters beyond the basic plane pass whole", u"\u05E9 \U0001F600",
                 u"\U0001F600 \u05E9"}));

} // namespace bidi_line_test
