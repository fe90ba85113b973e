// The platform's small text helpers (what the configuration reader needs of the host, beside
// its heap; the UCS-2 conversion is ops/ucs2_ops.cpp).
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "ops/host_ops.h"

namespace host {

namespace {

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
    HOST_OP(table, vm_wstrncpy, wstrncpy);
    HOST_OP(table, vm_lower_case, lower_case);
    HOST_OP(table, vm_ends_with, ends_with);
    HOST_OP(table, strtoi, text_to_int);
}

} // namespace host
