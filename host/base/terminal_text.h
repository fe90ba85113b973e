// Text from files (comments of a module, names of files) made safe to print: nothing in it
// can move the cursor, change colours or end the line, so a module cannot forge what
// a tool shows.
#pragma once

#include <string>
#include <string_view>

namespace host {

// Valid UTF-8 printable text and tabs unchanged; a backslash doubled; control characters
// (C0, DEL, C1), the marks that reorder text on screen (U+202A-U+202E, U+2066-U+2069) and
// the line and paragraph separators shown as \u and four hex digits, or as \xNN for a
// single byte; any byte that is not part of valid UTF-8 as \xNN.
std::string terminal_text(std::string_view text);

} // namespace host
