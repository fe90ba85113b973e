/*
 * Reads seed files, builds a fixed list of boundary numbers and renders bytes and results as plain
 * text on stdout, for drivers that supply their own main. The numbers are kept as decimal text
 * because some exceed 64 bits; edge_u32 and edge_i32 filter that one list down to their type.
 * count_input and finish share a counter, so finish comes last, after every input has been
 * counted.
 */
#include "decisions.h"

#include <cinttypes>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>

namespace decisions {

namespace decisions_file {

uint64_t g_inputs = 0;

std::vector<EdgeNumber> make_edge_numbers() {
    std::vector<std::string> texts;
    std::string power = "16384"; // 2^14
    for (int k = 15; k <= 64; ++k) {
        // Doubling, digit by digit.
        std::string doubled;
        // Carry is at most 1, since 9 * 2 + 1 = 19. From 16384 the first pass gives 8, 6, 7, 2, 3
        // from the right, so 32768 for k = 15.
        int carry = 0;
        for (auto digit = power.rbegin(); digit != power.rend(); ++digit) {
            int d = (*digit - '0') * 2 + carry;
            doubled.insert(doubled.begin(), static_cast<char>('0' + d % 10));
            carry = d / 10;
        }
        if (carry > 0) {
            doubled.insert(doubled.begin(), static_cast<char>('0' + carry));
        }
        power = doubled;
        const bool around = k == 31 || k == 32;
        for (int delta : {-9, -2, -1, 0, 1, 2, 9}) {
            if (around || (delta >= -1 && delta <= 1)) {
                texts.push_back(add_decimal(power, delta));
            }
        }
    }
    for (const char *text : {"0", "1", "99", "100", "101", "65535", "65536", "999999999",
                             "1000000000", "9999999999", "99999999999", "99999999999999999999"}) {
        texts.push_back(text);
    }
    std::vector<EdgeNumber> numbers;
    std::set<std::string> seen;
    for (const std::string &text : texts) {
        // 65535 and 65536 arise both from k = 16 and from the fixed list. The first occurrence
        // stays, so the order of the output is stable.
        if (!seen.insert(text).second) {
            continue;
        }
        // With equal lengths and no leading zeros, text order is numeric order:
        // 18446744073709551615 fits, while ...616 does not and gets value 0, so callers must test
        // fits_u64 before using value.
        const bool fits = text.size() < 20 || (text.size() == 20 && text <= "18446744073709551615");
        numbers.push_back({text, fits, fits ? std::strtoull(text.c_str(), nullptr, 10) : 0});
    }
    return numbers;
}

} // namespace decisions_file
using namespace decisions_file;

std::vector<Seed> read_seeds(int argc, char **argv) {
    std::vector<Seed> seeds;
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            std::exit(2);
        }
        std::string path = argv[i];
        // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
        // argument as the name.
        std::string name = path.substr(path.find_last_of('/') + 1);
        seeds.push_back({name, Bytes(std::istreambuf_iterator<char>(in), {})});
    }
    return seeds;
}

void line(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::putchar('\n');
}

void count_input() {
    ++g_inputs;
}

int finish() {
    std::printf("inputs %" PRIu64 "\n", g_inputs);
    // Buffered output that cannot be written turns into status 1.
    return std::fflush(stdout) == 0 ? 0 : 1;
}

const std::vector<EdgeNumber> &edge_numbers() {
    static const std::vector<EdgeNumber> numbers = make_edge_numbers();
    return numbers;
}

std::vector<uint32_t> edge_u32() {
    std::vector<uint32_t> values;
    for (const EdgeNumber &number : edge_numbers()) {
        // fits_u64 is needed here: numbers too large for 64 bits hold value 0 and would otherwise
        // be added as extra zeros.
        if (number.fits_u64 && number.value <= UINT32_MAX) {
            values.push_back(static_cast<uint32_t>(number.value));
        }
    }
    return values;
}

std::vector<int32_t> edge_i32() {
    std::vector<int32_t> values;
    for (const EdgeNumber &number : edge_numbers()) {
        if (number.fits_u64 && number.value <= INT32_MAX) {
            values.push_back(static_cast<int32_t>(number.value));
            // Zero has no separate negative. INT32_MIN is appended after the loop because its
            // magnitude, 2147483648, is above INT32_MAX.
            if (number.value > 0) {
                values.push_back(-static_cast<int32_t>(number.value));
            }
        }
    }
    values.push_back(INT32_MIN);
    return values;
}

std::string add_decimal(const std::string &text, int delta) {
    std::string out = text;
    int carry = delta;
    // Works from the last digit and stops once nothing is carried. "100" with -1 becomes 9 carry
    // -1, 9 carry -1, then 0, giving "099"; the zeros are stripped below.
    for (size_t i = out.size(); i-- > 0 && carry != 0;) {
        int d = out[i] - '0' + carry;
        carry = 0;
        while (d < 0) {
            d += 10;
            --carry;
        }
        while (d > 9) {
            d -= 10;
            ++carry;
        }
        out[i] = static_cast<char>('0' + d);
    }
    if (carry > 0) {
        out.insert(out.begin(), static_cast<char>('0' + carry));
    } else if (carry < 0) {
        // A borrow left over after the first digit means the result would be negative.
        return "0";
    }
    size_t zeros = out.find_first_not_of('0');
    return zeros == std::string::npos ? "0" : out.substr(zeros);
}

std::string hex(const uint8_t *data, size_t len) {
    static const char DIGITS[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < len; ++i) {
        out += DIGITS[data[i] >> 4];
        out += DIGITS[data[i] & 0x0f];
    }
    return out;
}

std::string printable(const char *data, size_t len, size_t max) {
    std::string out;
    for (size_t i = 0; i < len && i < max; ++i) {
        // Plain char is signed on some targets and unsigned on others. Without the cast, byte 0xe9
        // could print as ffffffe9 on one of them.
        unsigned char c = static_cast<unsigned char>(data[i]);
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        }
    }
    if (len > max) {
        // Counts source bytes, not escaped characters: 100 bytes with max 80 end in "...(+20)".
        out += "...(+" + std::to_string(len - max) + ")";
    }
    return out;
}

uint32_t read_le32(const uint8_t *data) {
    // Needs four readable bytes, at any alignment. The casts come before the shifts because a byte
    // promotes to int, where 0x80 << 24 does not fit.
    return static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
           static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24;
}

} // namespace decisions
