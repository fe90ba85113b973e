// printf-style formatting into a fixed buffer for the log and the launcher's texts, without
// the C library's printf: only what the launcher writes, with no heap and no locale.
//
// Conversions: %d, %u, %x (lower case), %c, %s and %%, each with the flags '-' (left-justify)
// and '0' (pad a number with zeros), a width and a precision, either one a number or '*'.
// They print exactly what snprintf prints. A null text for %s prints "(null)", or nothing
// when a precision below 6 is given. Anything else after a '%' (a length modifier, another
// conversion) is written out as it stands and takes no argument.
#pragma once

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

// As snprintf: writes at most size - 1 characters and a terminator (nothing at all when size
// is 0, where out may be null) and returns the length of the whole text, what was cut
// included.
int format_text(char *out, size_t size, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
int format_text_v(char *out, size_t size, const char *format, va_list args)
    __attribute__((format(printf, 3, 0)));

enum : size_t {
    FORMAT_DECIMAL_MAX = 11, // "-2147483648"
};

// value in decimal with at least min_digits digits after any minus sign (0 to 10), as "%.Nd"
// writes it, into out, which has room for FORMAT_DECIMAL_MAX characters; no terminator.
// Returns the number of characters written. For texts whose layout is fixed, like the log
// line's head.
size_t format_decimal(char *out, int32_t value, int min_digits);
