/*
 * Only the head goes through a fixed buffer; the text is appended afterwards, so its length has no
 * limit here.
 */
#include "log/platform_log_line.h"

#include <algorithm>
#include <cstdio>

namespace host {

std::string platform_log_line(const vm_time_t &time, int level, std::string_view place, int line,
                              std::string_view text) {
    char head[96];
    // The precision also bounds the read: a string_view need not end in a null.
    std::snprintf(head, sizeof head, "%d-%02d-%02d %02d:%02d:%02d\t%d\t%.*s:%d\t", time.year,
                  time.mon, time.day, time.hour, time.min, time.sec, level,
                  static_cast<int>(std::min<size_t>(place.size(), 10)), place.data(), line);
    std::string out = head;
    out.append(text);
    out += "\r\n";
    return out;
}

} // namespace host
