// The splash screen: the configured background, the logo in the middle and up to two
// centred lines of text, drawn on the shell's layer and flushed.
#pragma once

#include <stdint.h>

#include "config/message_strings.h"

// Draws the whole picture. first and second are message ids (anything outside 0 to 12, such
// as MSG_NONE, means none); the second line shows second, else text when given. Draws and
// logs nothing while there is no layer, nor while a check or an application start holds the
// shared buffer, where the text is made (common/shared_buffer.h).
void draw_splash(MessageId first, MessageId second, const char *text);
