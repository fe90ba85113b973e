// The splash screen: the configured background, the logo in the middle and up to two
// centred lines of text, drawn on the shell's layer and flushed.
#pragma once

#include <stdint.h>

#include "config/message_strings.h"

// Draws the whole picture. first and second are message ids (anything outside 0 to 12, such
// as MSG_NONE, means none); the second line shows second, else text when given. Draws and
// logs nothing while there is no layer.
void draw_splash(MessageId first, MessageId second, const char *text);

// For tests only: the text buffer as at program start.
void splash_reset(void);
