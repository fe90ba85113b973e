// The platform's small text helpers.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <utf8.h>

#include <string_view>

#include "core/host_ops.h"
#include "core/ucs2_text.h"

namespace host {

namespace {

// Whether every character of text is one UCS-2 can hold (none past U+FFFF); text is UTF-8.
bool fits_ucs2(std::string_view text) {
    for (auto it = text.begin(); it != text.end();) {
        if (utf8::unchecked::next(it) > 0xFFFF) {
            return false;
        }
    }
    return true;
}

// A narrow text to UCS-2 into size bytes: at most size / 2 - 1 characters, always terminated;
// a buffer too small for the terminator is left alone. The count of characters converted.
// ASCII is taken as it is; other bytes are read as the UTF-8 they are on this desktop (a
// store module's "run:" path, a name on the card), so "héllo" is five characters, not six. A
// text that is not valid UTF-8, or holds a character UCS-2 cannot say, is refused: the empty
// text, and -1.
int32_t ascii_to_ucs2(vm_wchar *dst, int32_t size, const char *src) {
    if (dst == nullptr || size < static_cast<int32_t>(sizeof(vm_wchar))) {
        return -1;
    }
    const int32_t room = size / static_cast<int32_t>(sizeof(vm_wchar)) - 1;
    const std::string_view text = src != nullptr ? std::string_view(src) : std::string_view();
    dst[0] = 0;
    if (!is_utf8(text) || !fits_ucs2(text)) {
        return -1;
    }
    int32_t n = 0;
    for (auto it = text.begin(); n < room && it != text.end(); ++n) {
        dst[n] = static_cast<vm_wchar>(utf8::unchecked::next(it));
    }
    dst[n] = 0;
    return n;
}

// Copies at most size - 1 characters and terminates, so a buffer of size characters holds it.
int32_t wstrncpy(vm_wchar *dst, const vm_wchar *src, int32_t size) {
    if (dst == nullptr || size <= 0) {
        return -1;
    }
    int32_t n = 0;
    if (src != nullptr) {
        for (; n < size - 1 && src[n] != 0; ++n) {
            dst[n] = src[n];
        }
    }
    dst[n] = 0;
    return n;
}

int32_t lower_case(char *dst, const char *src) {
    if (dst == nullptr || src == nullptr) {
        return -1;
    }
    size_t i = 0;
    for (; src[i] != '\0'; ++i) {
        dst[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(src[i])));
    }
    dst[i] = '\0';
    return 0;
}

int32_t ends_with(const char *text, const char *ending) {
    if (text == nullptr || ending == nullptr) {
        return -1;
    }
    size_t length = std::strlen(text);
    size_t tail = std::strlen(ending);
    return tail <= length && std::memcmp(text + length - tail, ending, tail) == 0 ? 0 : -1;
}

// Decimal, with leading blanks and a sign, as far as it reads; 0 when nothing does; clamped.
int32_t text_to_int(const char *text) {
    if (text == nullptr) {
        return 0;
    }
    errno = 0;
    long long value = std::strtoll(text, nullptr, 10);
    if (value > INT32_MAX) {
        return INT32_MAX;
    }
    if (value < INT32_MIN) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(value);
}

} // namespace

void register_textutil_ops(OpTable &table) {
    HOST_OP(table, vm_ascii_to_ucs2, ascii_to_ucs2);
    HOST_OP(table, vm_wstrncpy, wstrncpy);
    HOST_OP(table, vm_lower_case, lower_case);
    HOST_OP(table, vm_ends_with, ends_with);
    HOST_OP(table, strtoi, text_to_int);
}

} // namespace host
