#include "platform/vm_log.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "platform/vm_platform.h"

namespace {

// The file's last path component after "\" or "/", cut to LOG_FILE_NAME_MAX characters.
void short_file_name(const char *file, char (&out)[LOG_FILE_NAME_MAX + 1]) {
    const char *base = file != nullptr ? file : "";
    for (const char *p = base; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') {
            base = p + 1;
        }
    }
    size_t n = strlen(base);
    if (n > LOG_FILE_NAME_MAX) {
        n = LOG_FILE_NAME_MAX;
    }
    memcpy(out, base, n);
    out[n] = '\0';
}

} // namespace

// Nothing to keep: there is no filter by level and the name appears in no line.
void log_init(const char *name, int32_t level) {
    (void)name;
    (void)level;
}

void log_write(const char *file, int32_t line, int32_t level, const char *format, ...) {
    char buffer[LOG_LINE_SIZE];
    char name[LOG_FILE_NAME_MAX + 1];
    vm_time_t now;
    memset(&now, 0, sizeof now);
    vm_get_time(&now);
    short_file_name(file, name);

    int head = snprintf(buffer, sizeof buffer, "%d-%.2d-%.2d %.2d:%.2d:%.2d\t%d\t%s:%d\t",
                        (int)now.year, (int)now.mon, (int)now.day, (int)now.hour, (int)now.min,
                        (int)now.sec, (int)level, name, (int)line);
    const size_t room_for_text = sizeof buffer - 3; // CR, LF and the terminator
    size_t used = head < 0 ? 0 : (size_t)head;
    if (used > room_for_text) {
        used = room_for_text;
    }
    va_list args;
    va_start(args, format);
    int text = vsnprintf(buffer + used, room_for_text - used + 1, format, args);
    va_end(args);
    if (text > 0) {
        used += (size_t)text < room_for_text - used ? (size_t)text : room_for_text - used;
    }
    buffer[used] = '\r';
    buffer[used + 1] = '\n';
    buffer[used + 2] = '\0';
    vm_app_log(buffer);
}
