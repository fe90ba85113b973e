/*
 * Converts text between the phone's 16-bit units and UTF-8. Towards UTF-8, the units are first
 * decoded to whole code points, then each is written as one to four bytes. The way back yields one
 * unit for each character read, so what 16 bits cannot hold becomes U+FFFD.
 */
#include "core/ucs2_text.h"

namespace host {

std::u32string decode_utf16(std::u16string_view text) {
    std::u32string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t unit = text[i];
        // A high surrogate counts only with a low one right after it: D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600.
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            result.push_back(0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                             (text[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit < 0xE000) {
            // A surrogate without its partner becomes U+FFFD, so the UTF-8 made from this never
            // encodes one.
            result.push_back(0xFFFD);
        } else {
            result.push_back(unit);
        }
    }
    return result;
}

std::string ucs2_to_utf8(std::u16string_view text) {
    std::string result;
    for (char32_t cp : decode_utf16(text)) {
        if (cp < 0x80) {
            result.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            result.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            result.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            result.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            result.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            result.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            result.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return result;
}

// Reads at most max_length + 1 units: with max_length 3, a text whose fourth unit is not the
// terminator gives nullopt, as null does.
std::optional<std::string> ucs2_to_utf8(const vm_wchar *text, size_t max_length) {
    if (text == nullptr) {
        return std::nullopt;
    }
    size_t length = 0;
    while (text[length] != 0) {
        if (++length > max_length) {
            return std::nullopt;
        }
    }
    return ucs2_to_utf8(std::u16string_view(reinterpret_cast<const char16_t *>(text), length));
}

std::u16string utf8_to_ucs2(std::string_view text) {
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // These defaults stand for a stray byte or a sequence cut off by the end: one U+FFFD, then
        // on by one byte.
        uint32_t code = 0xFFFD;
        size_t length = 1;
        if (c < 0x80) {
            code = c;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < text.size()) {
            code = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
            length = 2;
        } else if ((c & 0xF0) == 0xE0 && i + 2 < text.size()) {
            code = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6) |
                   (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
            length = 3;
        } else if ((c & 0xF8) == 0xF0) {
            // Four bytes mean a character past U+FFFF: code stays U+FFFD, and the whole sequence
            // is skipped so that it yields one mark, not four.
            length = 4;
        }
        out.push_back(static_cast<char16_t>(code));
        i += length;
    }
    return out;
}

} // namespace host
