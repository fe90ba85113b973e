// What the downloader sends: the URL's parts, the query suffix and the request text.
// Pure logic over the caller's buffers: no platform call, no heap.
#pragma once

#include <stdint.h>

// The parts of an "http://" URL that the connection needs. host and target point into the URL.
struct HttpUrl {
    const char *host;
    uint32_t host_len;
    int32_t port;       // from the URL, or 80
    const char *target; // what follows the host and port: "/path?query", "?query" or ""
};

// Splits url: the scheme "http://" in any case, then a host up to ':', '/', '?' or the end,
// then an optional port of 1 to 65535. 0 for anything else: another scheme, a URL shorter
// than its scheme, an empty host, a bad port, or a space or control character anywhere (they
// would break the request line).
int32_t http_parse_url(const char *url, HttpUrl *out);

// Writes "&imsi=IMSI&ua=AGENT" into out (size bytes, always terminated), each pair only when
// its value is not empty. Space, control characters, '&', '#', '%' and bytes above 127 are
// written as %XX. When the suffix would not fit, a value is cut before the first escape
// that does not fit whole. Returns the suffix's length.
uint32_t http_build_query_suffix(char *out, uint32_t size, const char *imsi, const char *agent);

// How the request line names what it asks for.
typedef int32_t HttpTargetForm;
enum : HttpTargetForm {
    HTTP_TARGET_ORIGIN = 0,   // "/path?query": to the server itself
    HTTP_TARGET_ABSOLUTE = 1, // "http://host:port/path?query": to a proxy, which needs the server
};

// Formats the GET for url and its suffix in the given form, naming the URL's host and port in
// the Host line and asking for the bytes from offset on. The length, or -1 when it does not
// fit out.
int32_t http_format_request(char *out, uint32_t size, const char *url, const char *suffix,
                            const HttpUrl *parts, HttpTargetForm form, int32_t offset);
