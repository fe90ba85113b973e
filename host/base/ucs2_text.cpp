/*
 * Converts between 16-bit platform text and UTF-8, with U+FFFD standing in for what cannot be
 * carried over. Text is checked or repaired first, because the unchecked utf8 calls that follow
 * need valid input. utf8_to_ucs2_exact refuses where utf8_to_ucs2 replaces.
 */
#include "base/ucs2_text.h"

#include <utf8.h>

#include <iterator>

namespace host {

namespace {
constexpr char16_t kReplacement = 0xFFFD;
} // namespace

std::u32string decode_utf16(std::u16string_view text) {
    std::u32string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t unit = text[i];
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            // Each half gives 10 bits: D83D DE00 becomes 0x10000 + 0xF400 + 0x200, which is
            // U+1F600. The extra step of i then passes over the second half.
            result.push_back(0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                             (text[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit < 0xE000) {
            // Only this unit is used up, so the one after it is judged on its own.
            result.push_back(kReplacement);
        } else {
            result.push_back(unit);
        }
    }
    return result;
}

std::string ucs2_to_utf8(std::u16string_view text) {
    std::string result;
    for (char32_t cp : decode_utf16(text)) {
        // Every code point here is valid: decode_utf16 replaced the lone surrogates.
        utf8::unchecked::append(static_cast<uint32_t>(cp), std::back_inserter(result));
    }
    return result;
}

std::optional<std::string> ucs2_to_utf8(const vm_wchar *text, size_t max_length) {
    if (text == nullptr) {
        return std::nullopt;
    }
    size_t length = 0;
    while (text[length] != 0) {
        // With max_length 3, "abc" passes and "abcd" gives nullopt. At most max_length + 1 units
        // are read, so the terminator must lie within them or that many must be readable.
        if (++length > max_length) {
            return std::nullopt;
        }
    }
    return ucs2_to_utf8(std::u16string_view(reinterpret_cast<const char16_t *>(text), length));
}

bool is_utf8(std::string_view text) {
    return utf8::is_valid(text.begin(), text.end());
}

std::u16string utf8_to_ucs2(std::string_view text) {
    std::string valid;
    utf8::replace_invalid(text.begin(), text.end(), std::back_inserter(valid), kReplacement);
    std::u16string out;
    for (auto it = valid.begin(); it != valid.end();) {
        uint32_t cp = utf8::unchecked::next(it);
        // One unit comes out per code point. A character above U+FFFF becomes a single U+FFFD, not
        // a surrogate pair, so it does not survive a round trip.
        out.push_back(cp > 0xFFFF ? char16_t{kReplacement} : static_cast<char16_t>(cp));
    }
    return out;
}

std::optional<std::u16string> utf8_to_ucs2_exact(std::string_view text) {
    if (!is_utf8(text)) {
        return std::nullopt;
    }
    std::u16string out;
    for (auto it = text.begin(); it != text.end();) {
        uint32_t cp = utf8::unchecked::next(it);
        if (cp > 0xFFFF) {
            return std::nullopt;
        }
        // The cast loses nothing: the value fits 16 bits, and is_utf8 has ruled out surrogates.
        out.push_back(static_cast<char16_t>(cp));
    }
    return out;
}

} // namespace host
