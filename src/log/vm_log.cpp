#include "log/vm_log.h"

#include <stdarg.h>
#include <string.h>

#include "log/text_format.h"
#include "platform/vm_platform.h"

namespace {

enum : size_t {
    // "Y-MM-DD hh:mm:ss<TAB>level<TAB>file:line<TAB>" at its longest: eight numbers, the name
    // and nine separators.
    LOG_HEAD_MAX = 8 * FORMAT_DECIMAL_MAX + LOG_FILE_NAME_MAX + 9,
    LOG_TEXT_ROOM = LOG_LINE_SIZE - 3, // all but CR, LF and the terminator
};
static_assert(LOG_HEAD_MAX < LOG_TEXT_ROOM, "a log line's head always fits");

// The place part of a head, "level<TAB>file:line<TAB>", and what it was made of.
struct LogPlace {
    const char *file;
    int32_t line;
    int32_t level;
    uint32_t len; // 0 while nothing is made
    char text[2 * FORMAT_DECIMAL_MAX + LOG_FILE_NAME_MAX + 3];
};

// The head of the last line, "Y-MM-DD hh:mm:ss<TAB>level<TAB>file:line<TAB>", and what it was
// made of. The downloader logs every chunk it writes from one place, so most heads are the last
// one again, and the lines of one second share at least its date and time.
struct LogHead {
    vm_time_t time;
    const char *file;
    int32_t line;
    int32_t level;
    uint32_t date_len; // the date and time and their tab; 0 while there is no head
    uint32_t len;
    uint32_t place; // which of the places the head holds
    char text[LOG_HEAD_MAX];
};

// What the log keeps from one line to the next.
struct LogState {
    LogHead head;
    // The places of the last two heads: a download's lines come from two places in turn, its
    // read event's and its chunk's, and each comes back to a place made a line before.
    LogPlace places[2];
};
constexpr LogState LOG_AT_START = {};
LogState g_log = LOG_AT_START;

// Writes the place part of a head into place.
void make_place(LogPlace &place, const char *file, int32_t line, int32_t level) {
    char *p = place.text;
    p += format_decimal(p, level, 1);
    *p++ = '\t';
    for (size_t i = 0; file != nullptr && i < LOG_FILE_NAME_MAX && file[i] != '\0'; ++i) {
        *p++ = file[i];
    }
    *p++ = ':';
    p += format_decimal(p, line, 1);
    *p++ = '\t';
    place.file = file;
    place.line = line;
    place.level = level;
    place.len = static_cast<uint32_t>(p - place.text);
}

bool is_place(const LogPlace &place, const char *file, int32_t line, int32_t level) {
    return place.len != 0 && place.file == file && place.line == line && place.level == level;
}

// Makes the head for the line in g_log.head, keeping what it shares with the last one.
void make_head(const vm_time_t &now, const char *file, int32_t line, int32_t level) {
    LogHead &h = g_log.head;
    if (h.date_len == 0 || memcmp(&now, &h.time, sizeof now) != 0) {
        const int32_t fields[] = {now.year, now.mon, now.day, now.hour, now.min, now.sec};
        char *d = h.text;
        for (size_t i = 0; i < sizeof fields / sizeof fields[0]; ++i) {
            d += format_decimal(d, fields[i], i == 0 ? 1 : 2);
            *d++ = "-- ::\t"[i];
        }
        h.time = now;
        h.date_len = static_cast<uint32_t>(d - h.text);
    } else if (file == h.file && line == h.line && level == h.level) {
        return;
    }
    // The place of the last head or of the one before it, else made anew where the one before
    // it was.
    LogPlace *places = g_log.places;
    uint32_t slot = h.place;
    if (!is_place(places[slot], file, line, level)) {
        slot ^= 1u;
        if (!is_place(places[slot], file, line, level)) {
            make_place(places[slot], file, line, level);
        }
    }
    const LogPlace &place = places[slot];
    memcpy(h.text + h.date_len, place.text, place.len);
    h.file = file;
    h.line = line;
    h.level = level;
    h.place = slot;
    h.len = h.date_len + place.len;
}

} // namespace

void log_reset(void) {
    g_log = LOG_AT_START;
}

// Nothing to keep: there is no filter by level and the name appears in no line.
void log_init(const char *name, int32_t level) {
    (void)name;
    (void)level;
}

namespace {

// Starts a line in buffer with the head for now; where its text goes.
char *start_line(char *buffer, const char *file, int32_t line, int32_t level) {
    vm_time_t now;
    memset(&now, 0, sizeof now);
    vm_get_time(&now);
    make_head(now, file, line, level);
    memcpy(buffer, g_log.head.text, g_log.head.len);
    return buffer + g_log.head.len;
}

// Ends the line after text characters of it (cut to the room the head leaves) and hands it on.
void finish_line(char *buffer, size_t used, size_t text) {
    used += text < LOG_TEXT_ROOM - used ? text : LOG_TEXT_ROOM - used;
    buffer[used] = '\r';
    buffer[used + 1] = '\n';
    buffer[used + 2] = '\0';
    vm_app_log(buffer);
}

} // namespace

void log_write(const char *file, int32_t line, int32_t level, const char *format, ...) {
    char buffer[LOG_LINE_SIZE];
    char *p = start_line(buffer, file, line, level);
    const size_t used = static_cast<size_t>(p - buffer);
    va_list args;
    va_start(args, format);
    size_t text = static_cast<size_t>(format_text_v(p, LOG_TEXT_ROOM - used + 1, format, args));
    va_end(args);
    finish_line(buffer, used, text);
}

void log_write_text(const char *file, int32_t line, int32_t level, const char *text, size_t len) {
    char buffer[LOG_LINE_SIZE];
    char *p = start_line(buffer, file, line, level);
    const size_t used = static_cast<size_t>(p - buffer);
    memcpy(p, text, len < LOG_TEXT_ROOM - used ? len : LOG_TEXT_ROOM - used);
    finish_line(buffer, used, len);
}
