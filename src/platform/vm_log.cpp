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

// Writes into a line buffer, dropping what does not fit.
struct LineWriter {
    char *out;
    size_t room;
    size_t used;

    void put(char c) {
        if (used < room) {
            out[used++] = c;
        }
    }
    void text(const char *s) {
        while (*s != '\0') {
            put(*s++);
        }
    }
    // value in decimal with at least min_digits digits after any minus sign, as printf's
    // "%.Nd" writes it.
    void number(int32_t value, int min_digits) {
        uint32_t magnitude =
            value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
        char digits[10];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (value < 0) {
            put('-');
        }
        for (int pad = n; pad < min_digits; ++pad) {
            put('0');
        }
        while (n > 0) {
            put(digits[--n]);
        }
    }
};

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

    const size_t room_for_text = sizeof buffer - 3; // CR, LF and the terminator
    // "Y-MM-DD hh:mm:ss<TAB>level<TAB>file:line<TAB>", written digit by digit: the downloader
    // logs every chunk it writes, and snprintf with nine arguments took half of each line.
    LineWriter head = {buffer, room_for_text, 0};
    head.number(now.year, 1);
    head.put('-');
    head.number(now.mon, 2);
    head.put('-');
    head.number(now.day, 2);
    head.put(' ');
    head.number(now.hour, 2);
    head.put(':');
    head.number(now.min, 2);
    head.put(':');
    head.number(now.sec, 2);
    head.put('\t');
    head.number(level, 1);
    head.put('\t');
    head.text(name);
    head.put(':');
    head.number(line, 1);
    head.put('\t');
    size_t used = head.used;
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
