// The platform's UCS-2 texts in tests, for ASCII paths and texts.
#pragma once

#include <string>
#include <vector>

#include "platform/vm_types.h"

namespace test {

// A zero-terminated UCS-2 copy of an ASCII text; pass .data() to the platform.
inline std::vector<vm_wchar> wide(const std::string &text) {
    std::vector<vm_wchar> out(text.begin(), text.end());
    out.push_back(0);
    return out;
}

// The low bytes of a zero-terminated UCS-2 text, as the launcher converted it from ASCII.
inline std::string narrow(const vm_wchar *text) {
    std::string out;
    for (; *text != 0; ++text) {
        out.push_back(static_cast<char>(*text));
    }
    return out;
}

} // namespace test
