#include "platform/text_format.h"

#include <string.h>

namespace {

enum : int {
    DIGITS_MAX = 10, // of a 32-bit number in decimal; hexadecimal needs 8
};

// The digits of value in base 10 or 16, written backwards so that they end at end; returns
// where they start.
char *digits_before(char *end, uint32_t value, uint32_t base) {
    do {
        *--end = "0123456789abcdef"[value % base];
        value /= base;
    } while (value != 0);
    return end;
}

// The text being formatted: what does not fit is dropped, length counts it all the same.
struct Output {
    char *out;
    size_t room; // characters it may hold, the terminator not included
    size_t length;

    void put(char c) {
        if (length < room) {
            out[length] = c;
        }
        ++length;
    }
    void repeat(char c, int count) {
        for (; count > 0; --count) {
            put(c);
        }
    }
    void put_span(const char *text, size_t count) {
        if (length < room) {
            memcpy(out + length, text, count < room - length ? count : room - length);
        }
        length += count;
    }
};

// The digits of a width or a precision.
int read_count(const char *&f) {
    int count = 0;
    for (; *f >= '0' && *f <= '9'; ++f) {
        count = count * 10 + (*f - '0');
    }
    return count;
}

} // namespace

size_t format_decimal(char *out, int32_t value, int min_digits) {
    char digits[DIGITS_MAX];
    uint32_t magnitude =
        value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    const char *first = digits_before(digits + DIGITS_MAX, magnitude, 10);
    const int count = static_cast<int>(digits + DIGITS_MAX - first);
    char *p = out;
    if (value < 0) {
        *p++ = '-';
    }
    for (int pad = count; pad < min_digits; ++pad) {
        *p++ = '0';
    }
    for (const char *d = first; d != digits + DIGITS_MAX; ++d) { // a few bytes: no call
        *p++ = *d;
    }
    return static_cast<size_t>(p - out);
}

int format_text_v(char *out, size_t size, const char *format, va_list args) {
    Output o = {out, size > 0 ? size - 1 : 0, 0};
    const char *f = format;
    while (*f != '\0') {
        if (*f != '%') {
            const char *start = f;
            while (*f != '\0' && *f != '%') {
                ++f;
            }
            o.put_span(start, static_cast<size_t>(f - start));
            continue;
        }
        const char *directive = f++;
        bool left = false;
        bool zeros = false;
        for (;; ++f) {
            if (*f == '-') {
                left = true;
            } else if (*f == '0') {
                zeros = true;
            } else {
                break;
            }
        }
        int width;
        if (*f == '*') {
            width = va_arg(args, int);
            ++f;
        } else {
            width = read_count(f);
        }
        if (width < 0) { // a negative '*' width is the '-' flag and its size
            left = true;
            width = -width;
        }
        int precision = -1; // none
        if (*f == '.') {
            ++f;
            if (*f == '*') { // a negative one counts as none
                precision = va_arg(args, int);
                ++f;
                if (precision < 0) {
                    precision = -1;
                }
            } else {
                precision = read_count(f);
            }
        }

        char digits[DIGITS_MAX];
        const char *text = digits + DIGITS_MAX;
        size_t length = 0;
        bool minus = false;
        int padding_zeros = 0;
        const char conversion = *f;
        if (conversion == 'd' || conversion == 'u' || conversion == 'x') {
            uint32_t magnitude;
            if (conversion == 'd') {
                int value = va_arg(args, int);
                minus = value < 0;
                magnitude =
                    minus ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
            } else {
                magnitude = va_arg(args, unsigned);
            }
            if (magnitude != 0 || precision != 0) { // "%.0d" of 0 prints no digit
                text = digits_before(digits + DIGITS_MAX, magnitude, conversion == 'x' ? 16 : 10);
                length = static_cast<size_t>(digits + DIGITS_MAX - text);
            }
            const int sign = minus ? 1 : 0;
            if (precision >= 0) {
                padding_zeros = precision - static_cast<int>(length);
            } else if (zeros && !left) {
                padding_zeros = width - sign - static_cast<int>(length);
            }
            if (padding_zeros < 0) {
                padding_zeros = 0;
            }
        } else if (conversion == 'c') {
            digits[0] = static_cast<char>(va_arg(args, int));
            text = digits;
            length = 1;
        } else if (conversion == 's') {
            text = va_arg(args, const char *);
            if (text == nullptr) {
                text = precision < 0 || precision >= 6 ? "(null)" : "";
            }
            while (text[length] != '\0' &&
                   (precision < 0 || length < static_cast<size_t>(precision))) {
                ++length;
            }
        } else if (conversion == '%') {
            o.put('%');
            ++f;
            continue;
        } else { // not a directive of this formatter: written as it stands
            o.put_span(directive, static_cast<size_t>(f - directive));
            continue;
        }
        ++f;

        const int spaces = width - (minus ? 1 : 0) - padding_zeros - static_cast<int>(length);
        if (!left) {
            o.repeat(' ', spaces);
        }
        if (minus) {
            o.put('-');
        }
        o.repeat('0', padding_zeros);
        o.put_span(text, length);
        if (left) {
            o.repeat(' ', spaces);
        }
    }
    if (size > 0) {
        out[o.length < o.room ? o.length : o.room] = '\0';
    }
    return static_cast<int>(o.length);
}

int format_text(char *out, size_t size, const char *format, ...) {
    va_list args;
    va_start(args, format);
    int length = format_text_v(out, size, format, args);
    va_end(args);
    return length;
}
