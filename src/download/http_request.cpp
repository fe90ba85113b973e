#include "download/http_request.h"

#include <string.h>

#include "common/launcher_limits.h"
#include "platform/text_format.h"

namespace {

const char SCHEME[] = "http://";
const uint32_t SCHEME_LEN = sizeof SCHEME - 1;
const int32_t PORT_MAX = 65535;

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// A byte that would change what the request line says if it were sent as it is.
bool needs_escape(unsigned char c) {
    return c <= ' ' || c == 0x7f || c >= 0x80 || c == '&' || c == '#' || c == '%';
}

// Appends text to out[*pos, size - 1), escaping it; stops before the first byte or escape
// that does not fit whole.
void append_value(char *out, uint32_t size, uint32_t *pos, const char *text) {
    static const char HEX[] = "0123456789ABCDEF";
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p != 0; ++p) {
        uint32_t need = needs_escape(*p) ? 3 : 1;
        if (*pos + need >= size) {
            return;
        }
        if (need == 1) {
            out[(*pos)++] = static_cast<char>(*p);
        } else {
            out[(*pos)++] = '%';
            out[(*pos)++] = HEX[*p >> 4];
            out[(*pos)++] = HEX[*p & 0x0f];
        }
    }
}

// Appends a pair's name and value, or nothing when not even the name and one byte fit.
void append_pair(char *out, uint32_t size, uint32_t *pos, const char *name, const char *value) {
    uint32_t name_len = static_cast<uint32_t>(strlen(name));
    if (value == nullptr || value[0] == 0 || *pos + name_len + 1 >= size) {
        return;
    }
    memcpy(out + *pos, name, name_len);
    uint32_t value_start = *pos + name_len;
    *pos = value_start;
    append_value(out, size, pos, value);
    if (*pos == value_start) {
        *pos -= name_len; // not one byte of the value fitted: leave the name out too
    }
    out[*pos] = 0;
}

} // namespace

int32_t http_parse_url(const char *url, HttpUrl *out) {
    if (url == nullptr || out == nullptr) {
        return 0;
    }
    for (const char *p = url; *p != 0; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c <= ' ' || c == 0x7f) {
            return 0;
        }
    }
    for (uint32_t i = 0; i < SCHEME_LEN; ++i) {
        if (lower(url[i]) != SCHEME[i]) {
            return 0; // also when the URL ends first
        }
    }
    const char *host = url + SCHEME_LEN;
    uint32_t host_len = 0; // up to the port, the path or the query
    while (host[host_len] != '\0' && host[host_len] != ':' && host[host_len] != '/' &&
           host[host_len] != '?') {
        ++host_len;
    }
    if (host_len == 0) {
        return 0;
    }
    int32_t port = HTTP_DEFAULT_PORT;
    const char *rest = host + host_len;
    if (*rest == ':') {
        port = 0;
        uint32_t digits = 0;
        for (++rest; *rest >= '0' && *rest <= '9'; ++rest, ++digits) {
            port = port * 10 + (*rest - '0');
            if (port > PORT_MAX) {
                return 0;
            }
        }
        if (digits == 0 || port == 0 || (*rest != 0 && *rest != '/' && *rest != '?')) {
            return 0;
        }
    }
    out->host = host;
    out->host_len = host_len;
    out->port = port;
    out->target = rest;
    return 1;
}

uint32_t http_build_query_suffix(char *out, uint32_t size, const char *imsi, const char *agent) {
    if (out == nullptr || size == 0) {
        return 0;
    }
    memset(out, 0, size);
    uint32_t pos = 0;
    append_pair(out, size, &pos, "&imsi=", imsi);
    append_pair(out, size, &pos, "&ua=", agent);
    return pos;
}

int32_t http_format_request(char *out, uint32_t size, const char *url, const char *suffix,
                            const HttpUrl *parts, HttpTargetForm form, int32_t offset) {
    // A server needs to take only the origin form from a client that does not talk to a
    // proxy, and some refuse the absolute one; a proxy needs the absolute form to know where
    // the request goes. The origin form's path is never empty.
    const char *target = form == HTTP_TARGET_ABSOLUTE ? url : parts->target;
    const char *root = form == HTTP_TARGET_ORIGIN && target[0] != '/' ? "/" : "";
    int n =
        format_text(out, size, "GET %s%s%s HTTP/1.1\r\nHost: %.*s:%d\r\nRange: bytes=%d-\r\n\r\n",
                    root, target, suffix, static_cast<int>(parts->host_len), parts->host,
                    static_cast<int>(parts->port), static_cast<int>(offset));
    if (n < 0 || static_cast<uint32_t>(n) >= size) {
        return -1;
    }
    return n;
}
