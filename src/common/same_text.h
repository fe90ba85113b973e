#pragma once

// Whether two terminated narrow texts are the same, byte for byte. The launcher only ever asks
// that, never which text sorts first, so the C library's strcmp (half a kilobyte on the phone)
// is not needed.
bool same_text(const char *a, const char *b);
