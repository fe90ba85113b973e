// What the connection half (http_download.cpp) and the transfer half (http_transfer.cpp) of
// the downloader share. Not for the downloader's clients.
#pragma once

#include <stdint.h>

#include "download/http_response.h"

extern HttpResponse g_http_response;

// Stops the armed timer, if any.
void http_stop_timer(void);
// Stops the armed timer and arms http_restart after ms.
void http_arm_timer(uint32_t ms);
// Closes the target file when it is open.
void http_close_file(void);
// Closes the connection when there is one.
void http_close_connection(void);
// Ends the attempt: closes the connection and the file, arms the watchdog, which brings the
// next attempt, and reports DOWNLOAD_FAILED.
void http_fail_attempt(void);
// Clears what belongs to one connection (before every new connection of the download).
void http_clear_connection_state(void);
// Forgets the transfer's buffers (for the reset).
void http_transfer_reset(void);
