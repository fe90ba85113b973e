#include "log/text_format.h"

#include <string.h>

namespace {

enum : int {
    DIGITS_MAX = 10, // of a 32-bit number in decimal; hexadecimal needs 8
};

// The digits of value in base, written backwards so that they end at end; where they start.
char *digits_before(char *end, uint32_t value, uint32_t base) {
    do {
        const uint32_t rest = value / base; // one division for the digit and the rest
        *--end = "0123456789abcdef"[value - rest * base];
        value = rest;
    } while (value != 0);
    return end;
}

// How many decimal digits value has, from its bit length: log10(2) is about 1233 / 4096, and
// one comparison with the estimate's power of ten mends it (0 stands for 1 there, so that 0
// has its one digit).
size_t decimal_digits(uint32_t value) {
    static const uint32_t POWERS[DIGITS_MAX] = {0,      10,      100,      1000,      10000,
                                                100000, 1000000, 10000000, 100000000, 1000000000};
    const uint32_t bits = 32u - static_cast<uint32_t>(__builtin_clz(value | 1u));
    const uint32_t estimate = (bits * 1233u) >> 12; // 0 to 9
    return estimate + (value < POWERS[estimate] ? 0u : 1u);
}

// value in decimal, written into out (room for DIGITS_MAX characters) from its last digit
// back, two digits at a time from a table of the hundred pairs: every division is by a
// constant, which compiles to a multiply. The log's figures take this way.
size_t put_decimal(char *out, uint32_t value) {
    static const char PAIRS[] = "00010203040506070809101112131415161718192021222324"
                                "25262728293031323334353637383940414243444546474849"
                                "50515253545556575859606162636465666768697071727374"
                                "75767778798081828384858687888990919293949596979899";
    const size_t n = decimal_digits(value);
    char *p = out + n;
    while (value >= 100) {
        const uint32_t rest = value / 100;
        const char *pair = PAIRS + 2 * (value - rest * 100);
        p -= 2;
        p[0] = pair[0];
        p[1] = pair[1];
        value = rest;
    }
    if (value >= 10) {
        p[-2] = PAIRS[2 * value];
        p[-1] = PAIRS[2 * value + 1];
    } else {
        p[-1] = static_cast<char>('0' + value);
    }
    return n;
}

uint32_t magnitude_of(int32_t value) {
    return value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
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
    // A converted value: spaces up to width (after it when left-justified), the minus sign,
    // zeros, the text.
    void put_field(const char *text, size_t count, bool minus, int zeros, int width, bool left) {
        if (zeros < 0) {
            zeros = 0;
        }
        const int spaces = width - (minus ? 1 : 0) - zeros - static_cast<int>(count);
        if (!left) {
            repeat(' ', spaces);
        }
        if (minus) {
            put('-');
        }
        repeat('0', zeros);
        put_span(text, count);
        if (left) {
            repeat(' ', spaces);
        }
    }
};

// A width or a precision at f: digits, or '*' for the next argument. Returns where the
// format goes on (f itself stays in a register of the caller's loop).
const char *read_count(const char *f, va_list *args, int *count) {
    if (*f == '*') {
        *count = va_arg(*args, int);
        return f + 1;
    }
    int n = 0;
    for (; *f >= '0' && *f <= '9'; ++f) {
        n = n * 10 + (*f - '0');
    }
    *count = n;
    return f;
}

} // namespace

size_t format_decimal(char *out, int32_t value, int min_digits) {
    if (value >= 0 && min_digits <= 1) { // a log line's level and line
        return put_decimal(out, static_cast<uint32_t>(value));
    }
    const uint32_t small = static_cast<uint32_t>(value);
    if (small < 100 && min_digits == 2) { // most fields of a log line's head
        out[0] = static_cast<char>('0' + small / 10);
        out[1] = static_cast<char>('0' + small % 10);
        return 2;
    }
    char digits[DIGITS_MAX];
    const char *first = digits_before(digits + DIGITS_MAX, magnitude_of(value), 10);
    const int count = static_cast<int>(digits + DIGITS_MAX - first);
    Output o = {out, FORMAT_DECIMAL_MAX, 0};
    o.put_field(first, static_cast<size_t>(count), value < 0, min_digits - count, 0, false);
    return o.length;
}

int format_text_v(char *out, size_t size, const char *format, va_list arguments) {
    va_list args; // a copy that read_count can take by address, whatever va_list is
    va_copy(args, arguments);
    Output o = {out, size > 0 ? size - 1 : 0, 0};
    const char *f = format;
    while (*f != '\0') {
        if (*f != '%') { // a literal run up to the next directive, in one piece
            const char *run = f;
            do {
                ++f;
            } while (*f != '\0' && *f != '%');
            o.put_span(run, static_cast<size_t>(f - run));
            continue;
        }
        const char *directive = f++;
        if (*f == 's') { // a bare %s, as in the line of every read event: straight in
            const char *text = va_arg(args, const char *);
            text = text != nullptr ? text : "(null)";
            o.put_span(text, strlen(text));
            ++f;
            continue;
        }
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
        int width = 0;
        f = read_count(f, &args, &width);
        if (width < 0) { // a negative '*' width is the '-' flag and its size
            left = true;
            width = -width;
        }
        int precision = -1; // none; a negative '*' one counts as none too
        if (*f == '.') {
            ++f;
            f = read_count(f, &args, &precision);
            if (precision < 0) {
                precision = -1;
            }
        }

        char digits[DIGITS_MAX];
        const char *text = digits + DIGITS_MAX;
        size_t length = 0;
        bool minus = false;
        int padding_zeros = 0;
        const char conversion = *f++;
        if (conversion == 'd' || conversion == 'u' || conversion == 'x') {
            uint32_t magnitude;
            if (conversion == 'd') {
                const int value = va_arg(args, int);
                minus = value < 0;
                magnitude = magnitude_of(value);
            } else {
                magnitude = va_arg(args, unsigned);
            }
            if (magnitude != 0 || precision != 0) { // "%.0d" of 0 prints no digit
                text = digits_before(digits + DIGITS_MAX, magnitude, conversion == 'x' ? 16 : 10);
                length = static_cast<size_t>(digits + DIGITS_MAX - text);
            }
            if (precision >= 0) {
                padding_zeros = precision - static_cast<int>(length);
            } else if (zeros && !left) {
                padding_zeros = width - (minus ? 1 : 0) - static_cast<int>(length);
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
            if (precision < 0) {
                length = strlen(text);
            } else { // "%.*s" may name bytes with no terminator after them
                const void *end = memchr(text, '\0', static_cast<size_t>(precision));
                length = end != nullptr ? static_cast<size_t>(static_cast<const char *>(end) - text)
                                        : static_cast<size_t>(precision);
            }
        } else { // "%%", or not a directive of this formatter: written as it stands
            o.put('%');
            f = conversion == '%' ? f : directive + 1;
            continue;
        }
        o.put_field(text, length, minus, padding_zeros, width, left);
    }
    va_end(args);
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
