#include "gfx/bidi_line.h"

#include <fribidi.h>

#include <vector>

#include "base/ucs2_text.h"

namespace host::gfx {

namespace {

// Format characters that steer the layout and have no ink of their own; fribidi also leaves
// FRIBIDI_CHAR_FILL where a ligature took two letters into one.
bool invisible_control(FriBidiChar c) {
    return c == FRIBIDI_CHAR_FILL || c == 0x061C || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2069);
}

void append_utf16(std::u16string &out, char32_t c) {
    if (c >= 0x10000) {
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(c));
    }
}

} // namespace

std::u16string visual_line(std::u16string_view logical) {
    const std::u32string code_points = decode_utf16(logical);
    if (code_points.empty()) {
        return {};
    }
    std::vector<FriBidiChar> in(code_points.begin(), code_points.end());
    std::vector<FriBidiChar> out(in.size());
    FriBidiParType direction = FRIBIDI_PAR_WRTL;
    if (fribidi_log2vis(in.data(), static_cast<FriBidiStrIndex>(in.size()), &direction, out.data(),
                        nullptr, nullptr, nullptr) == 0) {
        return std::u16string(logical); // out of memory: the line as given beats none
    }
    std::u16string visual;
    visual.reserve(logical.size());
    for (FriBidiChar c : out) {
        if (!invisible_control(c)) {
            append_utf16(visual, static_cast<char32_t>(c));
        }
    }
    return visual;
}

} // namespace host::gfx
