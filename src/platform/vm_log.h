// The launcher's log facility: every diagnostic goes through LOG with a level
// (2 platform failures, 4 a few key facts, 5 traces) and ends as one line in vm_app_log.
#pragma once

#include <stdint.h>

enum : uint32_t {
    LOG_LINE_SIZE = 260,    // one formatted line, CR LF and terminator included
    LOG_FILE_NAME_MAX = 10, // characters of the source file name kept in a line
};
static_assert(LOG_LINE_SIZE > 64, "a log line must hold its header and some text");

enum : int32_t {
    LOG_LEVEL_FAIL = 2,
    LOG_LEVEL_INFO = 4,
    LOG_LEVEL_TRACE = 5,
};

// The shell's set-up call at the create event ("launcher_net", 5). It sets nothing up: every
// line goes straight to vm_app_log and every level is written, whatever is given here.
void log_init(const char *name, int32_t level);

// Formats "Y-MM-DD hh:mm:ss<TAB>level<TAB>file:line<TAB>message\r\n" and hands it to
// vm_app_log. A message too long for the line buffer is cut, the line still ends in CR LF.
void log_write(const char *file, int32_t line, int32_t level, const char *format, ...)
    __attribute__((format(printf, 4, 5)));

#define LOG(level, ...) log_write(__FILE__, __LINE__, (level), __VA_ARGS__)
#define LOG_TRACE(...) LOG(LOG_LEVEL_TRACE, __VA_ARGS__)
#define LOG_INFO(...) LOG(LOG_LEVEL_INFO, __VA_ARGS__)
#define LOG_FAIL(...) LOG(LOG_LEVEL_FAIL, __VA_ARGS__)
