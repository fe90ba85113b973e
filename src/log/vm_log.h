// The launcher's log facility: every diagnostic goes through LOG with a level
// (2 platform failures, 4 a few key facts, 5 traces) and ends as one line in vm_app_log.
#pragma once

#include <stddef.h>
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
// vm_app_log. file is the name the line shows, as LOG_FILE_NAME gives it (a text that never
// changes: the head of a line from the same place in the same second is the last one again);
// at most LOG_FILE_NAME_MAX characters of it are kept. A message too long for the line buffer is
// cut, the line still ends in CR LF.
void log_write(const char *file, int32_t line, int32_t level, const char *format, ...)
    __attribute__((format(printf, 4, 5)));

// The same line with text, len characters that are already the message, as they stand (no
// directive in it is looked at): for a line built without the formatter, like a chunk's.
void log_write_text(const char *file, int32_t line, int32_t level, const char *text, size_t len);

// For tests only: forgets the date and time of the last line.
void log_reset(void);

// Where the name a line shows starts in path: after its last "\" or "/".
constexpr size_t log_file_name_start(const char *path) {
    size_t start = 0;
    for (size_t i = 0; path[i] != '\0'; ++i) {
        if (path[i] == '/' || path[i] == '\\') {
            start = i + 1;
        }
    }
    return start;
}

// Character index of the name a line shows for path: its last path component, cut to
// LOG_FILE_NAME_MAX characters; '\0' past its end.
constexpr char log_file_name_char(const char *path, size_t index) {
    const char *name = path + log_file_name_start(path);
    for (size_t i = 0; i < index; ++i) {
        if (name[i] == '\0') {
            return '\0';
        }
    }
    return index < LOG_FILE_NAME_MAX ? name[index] : '\0';
}

// That name as a text of its own, made by the compiler: the image holds no source path and
// no line scans one.
template <char... name> struct LogFileName {
    static constexpr char text[] = {name..., '\0'};
};

#define LOG_FILE_NAME_CHAR_(path, i) log_file_name_char(path, i)
#define LOG_FILE_NAME(path)                                                                        \
    (LogFileName<LOG_FILE_NAME_CHAR_(path, 0), LOG_FILE_NAME_CHAR_(path, 1),                       \
                 LOG_FILE_NAME_CHAR_(path, 2), LOG_FILE_NAME_CHAR_(path, 3),                       \
                 LOG_FILE_NAME_CHAR_(path, 4), LOG_FILE_NAME_CHAR_(path, 5),                       \
                 LOG_FILE_NAME_CHAR_(path, 6), LOG_FILE_NAME_CHAR_(path, 7),                       \
                 LOG_FILE_NAME_CHAR_(path, 8), LOG_FILE_NAME_CHAR_(path, 9)>::text)
static_assert(LOG_FILE_NAME_MAX == 10, "LOG_FILE_NAME takes LOG_FILE_NAME_MAX characters");

#define LOG(level, ...) log_write(LOG_FILE_NAME(__FILE__), __LINE__, (level), __VA_ARGS__)
#define LOG_TRACE(...) LOG(LOG_LEVEL_TRACE, __VA_ARGS__)
#define LOG_INFO(...) LOG(LOG_LEVEL_INFO, __VA_ARGS__)
#define LOG_FAIL(...) LOG(LOG_LEVEL_FAIL, __VA_ARGS__)
#define LOG_TRACE_TEXT(text, len)                                                                  \
    log_write_text(LOG_FILE_NAME(__FILE__), __LINE__, LOG_LEVEL_TRACE, (text), (len))
