// Text from outside the launcher (a server's header line, a configured URL) made safe for one
// log line.
#pragma once

#include <stdint.h>

// Writes text (len bytes, not terminated) into out (size bytes, always terminated inside) with
// control characters, bytes above 127 and the backslash written as \xNN (the backslash as \\),
// so the text can never start a line of its own; when it does not fit, it is cut between
// whole escapes and ends in "...". Returns the length written.
uint32_t log_escape(char *out, uint32_t size, const uint8_t *text, uint32_t len);

// The same for a terminated text; null is written as the empty text.
uint32_t log_escape_text(char *out, uint32_t size, const char *text);
