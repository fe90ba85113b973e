#include "log/log_text.h"

#include <string.h>

namespace {

// Bytes the escaped form of c takes.
uint32_t escaped_size(uint8_t c) {
    if (c == '\\') {
        return 2;
    }
    return c >= 0x20 && c < 0x7f ? 1 : 4;
}

} // namespace

uint32_t log_escape(char *out, uint32_t size, const uint8_t *text, uint32_t len) {
    static const char HEX[] = "0123456789abcdef";
    static const char ELLIPSIS[] = "...";
    const uint32_t ellipsis = sizeof ELLIPSIS - 1;
    if (out == nullptr || size == 0) {
        return 0;
    }
    const uint32_t room = size - 1; // the terminator stays inside
    uint32_t whole = 0;
    for (uint32_t i = 0; i < len && whole <= room; ++i) {
        whole += escaped_size(text[i]);
    }
    // Cut short, the text leaves room for the ellipsis that says so.
    const bool cut = whole > room;
    const uint32_t limit = cut ? (room > ellipsis ? room - ellipsis : 0) : room;
    uint32_t n = 0;
    for (uint32_t i = 0; i < len; ++i) {
        uint8_t c = text[i];
        uint32_t need = escaped_size(c);
        if (n + need > limit) {
            break;
        }
        if (need == 1) {
            out[n++] = static_cast<char>(c);
        } else if (need == 2) {
            out[n++] = '\\';
            out[n++] = '\\';
        } else {
            out[n++] = '\\';
            out[n++] = 'x';
            out[n++] = HEX[c >> 4];
            out[n++] = HEX[c & 0x0f];
        }
    }
    if (cut && n + ellipsis <= room) {
        memcpy(out + n, ELLIPSIS, ellipsis);
        n += ellipsis;
    }
    out[n] = 0;
    return n;
}

uint32_t log_escape_text(char *out, uint32_t size, const char *text) {
    const char *t = text != nullptr ? text : "";
    return log_escape(out, size, reinterpret_cast<const uint8_t *>(t),
                      static_cast<uint32_t>(strlen(t)));
}
