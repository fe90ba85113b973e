#include "download/http_request.h"

#include <string.h>

#include "common/launcher_limits.h"
#include "log/text_format.h"

namespace {

const char SCHEME[] = "http://";
const uint32_t SCHEME_LEN = sizeof SCHEME - 1;
const int32_t PORT_MAX = 65535;

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// What may stand in a host: a name's letters, digits, '-', '.' and '_', or an IPv4 address.
bool is_host_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

// Where the host ends: its port, the path, the query, the fragment or the end.
bool ends_host(char c) {
    return c == '\0' || c == ':' || c == '/' || c == '?' || c == '#';
}

#define HTTP_URL_CHECK_TEXT(name, text) text,
const char *const URL_CHECKS[] = {HTTP_URL_CHECK_LIST(HTTP_URL_CHECK_TEXT)};
#undef HTTP_URL_CHECK_TEXT
static_assert(sizeof URL_CHECKS / sizeof URL_CHECKS[0] == HTTP_URL_CHECK_COUNT,
              "every result has a text");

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

const char *http_url_check_text(HttpUrlCheck check) {
    return check >= 0 && check < HTTP_URL_CHECK_COUNT ? URL_CHECKS[check] : "an unknown URL fault";
}

HttpUrlCheck http_check_url(const char *url, HttpUrl *out) {
    if (url == nullptr) {
        return HTTP_URL_MISSING;
    }
    uint32_t length = 0;
    for (const char *p = url; *p != 0; ++p, ++length) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c <= ' ' || c == 0x7f) {
            return HTTP_URL_CONTROL;
        }
        if (length >= HTTP_URL_MAX) {
            return HTTP_URL_TOO_LONG;
        }
    }
    for (uint32_t i = 0; i < SCHEME_LEN; ++i) {
        if (lower(url[i]) != SCHEME[i]) {
            return HTTP_URL_NOT_HTTP; // also when the URL ends first
        }
    }
    const char *host = url + SCHEME_LEN;
    if (host[0] == '[') {
        return HTTP_URL_IPV6;
    }
    for (const char *p = host; *p != 0 && *p != '/' && *p != '?' && *p != '#'; ++p) {
        if (*p == '@') {
            return HTTP_URL_USER; // user info before the host: it would go out as the host
        }
    }
    uint32_t host_len = 0; // up to the port, the path, the query or the fragment
    while (!ends_host(host[host_len])) {
        if (!is_host_char(host[host_len])) {
            return HTTP_URL_BAD_HOST;
        }
        ++host_len;
    }
    if (host_len == 0) {
        return HTTP_URL_NO_HOST;
    }
    int32_t port = HTTP_DEFAULT_PORT;
    const char *rest = host + host_len;
    if (*rest == ':') {
        port = 0;
        uint32_t digits = 0;
        for (++rest; *rest >= '0' && *rest <= '9'; ++rest, ++digits) {
            port = port * 10 + (*rest - '0');
            if (port > PORT_MAX) {
                return HTTP_URL_BAD_PORT;
            }
        }
        if (digits == 0 || port == 0 ||
            (*rest != 0 && *rest != '/' && *rest != '?' && *rest != '#')) {
            return HTTP_URL_BAD_PORT;
        }
    }
    uint32_t target_len = 0;
    bool has_query = false;
    for (; rest[target_len] != 0 && rest[target_len] != '#'; ++target_len) {
        has_query = has_query || rest[target_len] == '?';
    }
    out->host = host;
    out->host_len = host_len;
    out->port = port;
    out->target = rest;
    out->target_len = target_len;
    out->sent_len = static_cast<uint32_t>(rest - url) + target_len;
    out->has_query = has_query;
    return HTTP_URL_OK;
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
    // the request goes. The origin form's path is never empty; the fragment is never sent.
    const bool absolute = form == HTTP_TARGET_ABSOLUTE;
    const char *target = absolute ? url : parts->target;
    const uint32_t target_len = absolute ? parts->sent_len : parts->target_len;
    const char *root = !absolute && (target_len == 0 || target[0] != '/') ? "/" : "";
    // The suffix's pairs join the query; without one they begin it.
    const char *separator = "";
    if (!parts->has_query && suffix[0] == '&') {
        separator = "?";
        ++suffix;
    }
    int n = format_text(
        out, size, "GET %s%.*s%s%s HTTP/1.1\r\nHost: %.*s:%d\r\nRange: bytes=%d-\r\n\r\n", root,
        static_cast<int>(target_len), target, separator, suffix, static_cast<int>(parts->host_len),
        parts->host, static_cast<int>(parts->port), static_cast<int>(offset));
    if (n < 0 || static_cast<uint32_t>(n) >= size) {
        return -1;
    }
    return n;
}
