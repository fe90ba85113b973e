#include "platform/vm_log.h"

#include <stdarg.h>
#include <string.h>

#include "platform/text_format.h"
#include "platform/vm_platform.h"

namespace {

enum : size_t {
    // "Y-MM-DD hh:mm:ss<TAB>level<TAB>file:line<TAB>" at its longest: eight numbers, the name
    // and eight separators.
    LOG_HEAD_MAX = 8 * FORMAT_DECIMAL_MAX + LOG_FILE_NAME_MAX + 8,
    LOG_TEXT_ROOM = LOG_LINE_SIZE - 3, // all but CR, LF and the terminator
};
static_assert(LOG_HEAD_MAX < LOG_TEXT_ROOM, "a log line's head always fits");

} // namespace

// Nothing to keep: there is no filter by level and the name appears in no line.
void log_init(const char *name, int32_t level) {
    (void)name;
    (void)level;
}

void log_write(const char *file, int32_t line, int32_t level, const char *format, ...) {
    char buffer[LOG_LINE_SIZE];
    vm_time_t now;
    memset(&now, 0, sizeof now);
    vm_get_time(&now);

    // The head, field by field: the downloader logs every chunk it writes, and the head is
    // most of each line.
    const int32_t fields[] = {now.year, now.mon, now.day, now.hour, now.min, now.sec, level};
    char *p = buffer;
    for (size_t i = 0; i < sizeof fields / sizeof fields[0]; ++i) {
        p += format_decimal(p, fields[i], i == 0 || i == 6 ? 1 : 2);
        *p++ = "-- ::\t\t"[i];
    }
    for (size_t i = 0; file != nullptr && i < LOG_FILE_NAME_MAX && file[i] != '\0'; ++i) {
        *p++ = file[i];
    }
    *p++ = ':';
    p += format_decimal(p, line, 1);
    *p++ = '\t';

    size_t used = static_cast<size_t>(p - buffer);
    va_list args;
    va_start(args, format);
    size_t text = static_cast<size_t>(format_text_v(p, LOG_TEXT_ROOM - used + 1, format, args));
    va_end(args);
    used += text < LOG_TEXT_ROOM - used ? text : LOG_TEXT_ROOM - used;
    buffer[used] = '\r';
    buffer[used + 1] = '\n';
    buffer[used + 2] = '\0';
    vm_app_log(buffer);
}
