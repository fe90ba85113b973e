// Conversions between the platform's UCS-2 texts and the host's UTF-8.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/vm_types.h"

namespace host {

// The code points of a UTF-16 text: valid surrogate pairs are joined, lone ones give U+FFFD.
std::u32string decode_utf16(std::u16string_view text);

// The UTF-8 form of a UCS-2 text (surrogate pairs joined), for paths and traces.
std::string ucs2_to_utf8(std::u16string_view text);

// The same for a zero-terminated text of at most max_length characters; nullopt for a null
// or longer text.
std::optional<std::string> ucs2_to_utf8(const vm_wchar *text, size_t max_length);

// Whether text is well-formed UTF-8: no stray or missing continuation bytes, no overlong
// forms, no surrogates, nothing above U+10FFFF.
bool is_utf8(std::string_view text);

// UTF-8 to UCS-2; characters beyond the basic plane and each malformed sequence become
// U+FFFD.
std::u16string utf8_to_ucs2(std::string_view text);

// UTF-8 to UCS-2 exactly: nullopt for a text that is not valid UTF-8 or holds a character
// beyond the basic plane, which UCS-2 cannot say.
std::optional<std::u16string> utf8_to_ucs2_exact(std::string_view text);

} // namespace host
