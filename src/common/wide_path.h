// A narrow drive path in the UCS-2 form that the platform's file operations take.
#pragma once

#include <stdint.h>

#include "platform/vm_platform.h"

// Zero-fills the bytes of buffer, then converts narrow into it, writing at most limit bytes
// (limit <= bytes; some callers keep the converted part short of the buffer's end).
inline void wide_path_fill(vm_wchar *buffer, uint32_t bytes, uint32_t limit, const char *narrow) {
    for (uint32_t i = 0; i < bytes / sizeof(vm_wchar); ++i) {
        buffer[i] = 0;
    }
    vm_ascii_to_ucs2(buffer, static_cast<int32_t>(limit), narrow);
}

// A path buffer of BYTES bytes on the caller's stack, converted at construction with at most
// LIMIT bytes written.
template <uint32_t BYTES, uint32_t LIMIT = BYTES> struct WidePath {
    static_assert(BYTES % sizeof(vm_wchar) == 0, "whole UCS-2 units");
    static_assert(LIMIT <= BYTES, "the conversion stays inside the buffer");

    vm_wchar text[BYTES / sizeof(vm_wchar)];

    explicit WidePath(const char *narrow) { wide_path_fill(text, BYTES, LIMIT, narrow); }
};
