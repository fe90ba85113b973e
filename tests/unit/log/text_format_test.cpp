#include "log/text_format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace text_format_test {

// One way of formatting a text into a buffer of a given size: the C library's or ours, the
// same format and arguments.
using Formatter = std::function<int(char *out, size_t size)>;

// Runs both into buffers of every size from 0 to past the whole text, each filled with a
// marker first: the result, every byte written and every byte left alone must be the same.
void expect_same(const char *what, const Formatter &libc, const Formatter &ours) {
    char whole[512];
    const int length = libc(whole, sizeof whole);
    ASSERT_GE(length, 0) << what;
    ASSERT_LT(static_cast<size_t>(length), sizeof whole - 1) << what;
    for (size_t size = 0; size <= static_cast<size_t>(length) + 2; ++size) {
        char expected[512];
        char actual[512];
        memset(expected, '#', sizeof expected);
        memset(actual, '#', sizeof actual);
        const int expected_length = libc(size == 0 ? nullptr : expected, size);
        const int actual_length = ours(size == 0 ? nullptr : actual, size);
        EXPECT_EQ(actual_length, expected_length) << what << " into " << size << " bytes";
        EXPECT_EQ(std::string(actual, sizeof actual), std::string(expected, sizeof expected))
            << what << " into " << size << " bytes: \"" << std::string(whole, length) << "\"";
    }
}

// A format with the one argument of type T that each value of a list gives.
template <typename T> struct OneArgument {
    const char *format;
    std::function<int(char *, size_t, T)> libc;
    std::function<int(char *, size_t, T)> ours;
};

// Both sides of a case from the same format string literal, so that the compiler checks
// the format against its arguments on both.
#define BOTH(type, format)                                                                         \
    OneArgument<type> {                                                                            \
        format,                                                                                    \
            [](char *out, size_t size, type value) { return snprintf(out, size, format, value); }, \
            [](char *out, size_t size, type value) {                                               \
                return format_text(out, size, format, value);                                      \
            }                                                                                      \
    }

template <typename T>
void expect_table(const std::vector<OneArgument<T>> &formats, const std::vector<T> &values) {
    for (const OneArgument<T> &f : formats) {
        for (T value : values) {
            std::string what = std::string(f.format) + " of " + ::testing::PrintToString(value);
            expect_same(
                what.c_str(), [&](char *out, size_t size) { return f.libc(out, size, value); },
                [&](char *out, size_t size) { return f.ours(out, size, value); });
        }
    }
}

const std::vector<int> SIGNED_VALUES = {
    0, 1, -1, 7, 9, 10, 42, -42, 99, 100, 12345, -12345, 1000000000, INT_MAX, INT_MIN, INT_MIN + 1,
};

TEST(TextFormat, SignedNumbersAsTheCLibraryWritesThem) {
    expect_table<int>({BOTH(int, "%d"), BOTH(int, "[%5d]"), BOTH(int, "[%-5d]"),
                       BOTH(int, "[%05d]"), BOTH(int, "[%.3d]"), BOTH(int, "[%8.3d]"),
                       BOTH(int, "[%-8.3d]"), BOTH(int, "[%.0d]"), BOTH(int, "[%3.0d]"),
                       BOTH(int, "[%1d]"), BOTH(int, "[%012d]"), BOTH(int, "[%.12d]"),
                       BOTH(int, "download(%d) x"), BOTH(int, "(%d%%)")},
                      SIGNED_VALUES);
}

// Flags that another flag or a precision overrides: the compiler warns of them, the line's
// head has them ("%02.2d").
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
TEST(TextFormat, OverriddenFlagsAsTheCLibraryWritesThem) {
    expect_table<int>({BOTH(int, "[%-05d]"), BOTH(int, "[%08.3d]"), BOTH(int, "[%02.2d]"),
                       BOTH(int, "[%0-4d]"), BOTH(int, "[%00.0d]")},
                      SIGNED_VALUES);
    expect_same(
        "the log head",
        [](char *out, size_t size) {
            return snprintf(out, size, "%d-%02.2d-%02.2d %02.2d:%02.2d:%02.2d\t%d\t%s:%d\t", 2026,
                            3, 7, 9, -5, 100, 5, "app_shell.", 42);
        },
        [](char *out, size_t size) {
            return format_text(out, size, "%d-%02.2d-%02.2d %02.2d:%02.2d:%02.2d\t%d\t%s:%d\t",
                               2026, 3, 7, 9, -5, 100, 5, "app_shell.", 42);
        });
}
#pragma GCC diagnostic pop

TEST(TextFormat, UnsignedAndHexNumbersAsTheCLibraryWritesThem) {
    expect_table<unsigned>(
        {BOTH(unsigned, "%u"), BOTH(unsigned, "[%7u]"), BOTH(unsigned, "[%-7u]"),
         BOTH(unsigned, "[%07u]"), BOTH(unsigned, "[%.4u]"), BOTH(unsigned, "[%.0u]"),
         BOTH(unsigned, "%x"), BOTH(unsigned, "[%08x]"), BOTH(unsigned, "[%-6x]"),
         BOTH(unsigned, "[%.3x]"), BOTH(unsigned, "vesk(%u)")},
        {0u, 1u, 9u, 10u, 15u, 16u, 255u, 4096u, 0xdeadbeefu, 2147483648u, UINT_MAX});
}

TEST(TextFormat, CharactersAsTheCLibraryWritesThem) {
    expect_table<int>({BOTH(int, "%c"), BOTH(int, "[%3c]"), BOTH(int, "[%-3c]"),
                       BOTH(int, "%c:\\mre"), BOTH(int, "a%cb")},
                      {'E', 'C', ' ', '%', '\\', 0x7f, 0});
}

TEST(TextFormat, TextsAsTheCLibraryWritesThem) {
    static const std::string long_text(300, 'x');
    expect_table<const char *>(
        {BOTH(const char *, "%s"), BOTH(const char *, "[%8s]"), BOTH(const char *, "[%-8s]"),
         BOTH(const char *, "[%.3s]"), BOTH(const char *, "[%8.3s]"),
         BOTH(const char *, "[%-8.3s]"), BOTH(const char *, "[%.0s]"),
         BOTH(const char *, "[%.100s]"), BOTH(const char *, "<%s>"),
         BOTH(const char *, "%s\\vesksm.vsm"), BOTH(const char *, "[%2s]")},
        {"", "a", "abc", "hello world", "E:\\mre\\vesk(12)", "%d%s", long_text.c_str()});
}

TEST(TextFormat, StarTakesWidthAndPrecisionFromTheArguments) {
    const char *host = "127.0.0.1:8080/path";
    for (int width : {-12, -3, 0, 3, 12}) {
        for (int precision : {-1, 0, 3, 9, 40}) {
            std::string what =
                "widths " + std::to_string(width) + " and " + std::to_string(precision);
            expect_same(
                what.c_str(),
                [&](char *out, size_t size) {
                    return snprintf(out, size, "[%*.*s][%*d][%.*d][%*.*s]", width, precision, host,
                                    width, -77, precision, 5, width, precision, "ab");
                },
                [&](char *out, size_t size) {
                    return format_text(out, size, "[%*.*s][%*d][%.*d][%*.*s]", width, precision,
                                       host, width, -77, precision, 5, width, precision, "ab");
                });
        }
    }
}

TEST(TextFormat, LauncherFormatsWithAllTheirArgumentsAsTheCLibraryWritesThem) {
    const char *url = "/ASInit?Building=x";
    const char *suffix = "&imsi=001&ua=Phone";
    const char *host = "example.org:81/q";
    expect_same(
        "the request",
        [&](char *out, size_t size) {
            return snprintf(out, size,
                            "GET %s%s HTTP/1.1\r\nHost: %.*s:%d\r\nRange: bytes=%d-\r\n\r\n", url,
                            suffix, 11, host, 81, 123456);
        },
        [&](char *out, size_t size) {
            return format_text(out, size,
                               "GET %s%s HTTP/1.1\r\nHost: %.*s:%d\r\nRange: bytes=%d-\r\n\r\n",
                               url, suffix, 11, host, 81, 123456);
        });
    expect_same(
        "no directive", [](char *out, size_t size) { return snprintf(out, size, "plain"); },
        [](char *out, size_t size) { return format_text(out, size, "plain"); });
    expect_same(
        "empty", [](char *out, size_t size) { return snprintf(out, size, "%s", ""); },
        [](char *out, size_t size) { return format_text(out, size, "%s", ""); });
}

// What the C library leaves to each implementation, pinned: a null text, and directives this
// formatter does not have, which are written out as they stand and take no argument.
TEST(TextFormat, NullTextAndUnknownDirectives) {
    const char *none = nullptr;
    char out[64];
    // An optimising build sees the null text and warns, as it should for the C library's.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-overflow"
    EXPECT_EQ(
        format_text(out, sizeof out, "[%s][%.5s][%.6s][%8s][%-8.3s]", none, none, none, none, none),
        38);
#pragma GCC diagnostic pop
    EXPECT_STREQ(out, "[(null)][][(null)][  (null)][        ]");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
    EXPECT_EQ(format_text(out, sizeof out, "a%ldb%5.2qc%", 7), 12);
    EXPECT_STREQ(out, "a%ldb%5.2qc%");
#pragma GCC diagnostic pop
}

TEST(TextFormatDecimal, WritesWhatPrintfWritesWithAPrecision) {
    for (int32_t value :
         {0,        5,         -5,         9,          10,         42,       -42,
          99,       100,       999,        1000,       99999,      100000,   2097152,
          33554432, 999999999, 1000000000, 1234567890, 2147483647, INT32_MIN}) {
        for (int digits : {1, 2, 10}) {
            char expected[32];
            snprintf(expected, sizeof expected, "%.*d", digits, static_cast<int>(value));
            char actual[FORMAT_DECIMAL_MAX];
            size_t length = format_decimal(actual, value, digits);
            EXPECT_EQ(std::string(actual, length), expected) << value << " " << digits;
        }
    }
}

} // namespace text_format_test
