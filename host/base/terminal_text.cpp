#include "base/terminal_text.h"

#include <cstdint>
#include <cstdio>

namespace host {

namespace {

// The length of the UTF-8 sequence at text[at] and its code point; 0 when the bytes there
// are not valid UTF-8 (stray continuation, overlong form, surrogate, above U+10FFFF, cut).
size_t utf8_sequence(std::string_view text, size_t at, uint32_t &code_point) {
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    uint8_t lead = byte(at);
    size_t len;
    uint32_t min;
    if (lead < 0x80) {
        code_point = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        len = 2, min = 0x80, code_point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        len = 3, min = 0x800, code_point = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        len = 4, min = 0x10000, code_point = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() - at < len) {
        return 0;
    }
    for (size_t i = 1; i < len; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            return 0;
        }
        code_point = code_point << 6 | (byte(at + i) & 0x3F);
    }
    if (code_point < min || code_point > 0x10FFFF ||
        (code_point >= 0xD800 && code_point <= 0xDFFF)) {
        return 0;
    }
    return len;
}

// A tab passes: it can only move on to the right, and the default trusted comments (smtool's
// and minisign's) separate their fields with tabs.
bool shown_escaped(uint32_t c) {
    return (c < 0x20 && c != '\t') || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069) || c == 0x2028 || c == 0x2029;
}

} // namespace

std::string terminal_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    char escape[16];
    for (size_t at = 0; at < text.size();) {
        uint32_t c = 0;
        size_t len = utf8_sequence(text, at, c);
        if (len == 0 || (len == 1 && shown_escaped(c))) {
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<uint8_t>(text[at]));
            out += escape;
            at += 1;
            continue;
        }
        if (shown_escaped(c)) {
            std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
            out += escape;
        } else if (c == '\\') {
            out += "\\\\";
        } else {
            out.append(text, at, len);
        }
        at += len;
    }
    return out;
}

} // namespace host
