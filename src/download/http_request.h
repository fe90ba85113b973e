// What the downloader sends: the URL's parts, the query suffix and the request text.
// Pure logic over the caller's buffers: no platform call, no heap.
#pragma once

#include <stdint.h>

// What can be wrong with a URL, X(name, text), numbered from 0 in this order.
#define HTTP_URL_CHECK_LIST(X)                                                                     \
    X(HTTP_URL_OK, "a usable URL")                                                                 \
    X(HTTP_URL_MISSING, "no URL")                                                                  \
    X(HTTP_URL_TOO_LONG, "a URL longer than a request can carry")                                  \
    X(HTTP_URL_CONTROL, "a space or control character in the URL")                                 \
    X(HTTP_URL_NOT_HTTP, "not an http:// URL")                                                     \
    X(HTTP_URL_NO_HOST, "no host in the URL")                                                      \
    X(HTTP_URL_IPV6, "an IPv6 address (the phone's TCP takes IPv4 and names)")                     \
    X(HTTP_URL_USER, "a user name in the URL (this client sends none)")                            \
    X(HTTP_URL_BAD_HOST, "a host that is neither a name nor an IPv4 address")                      \
    X(HTTP_URL_BAD_PORT, "a port outside 1 to 65535")

typedef int32_t HttpUrlCheck;
#define HTTP_URL_CHECK_ENUM(name, text) name,
enum : HttpUrlCheck { HTTP_URL_CHECK_LIST(HTTP_URL_CHECK_ENUM) HTTP_URL_CHECK_COUNT };
#undef HTTP_URL_CHECK_ENUM

// A short text for a check's result, e.g. "not an http:// URL"; never null.
const char *http_url_check_text(HttpUrlCheck check);

// The parts of an "http://" URL that the connection needs. host and target point into the URL.
struct HttpUrl {
    const char *host;
    uint32_t host_len;
    int32_t port;        // from the URL, or 80
    const char *target;  // what follows the host and port: "/path?query", "?query" or ""
    uint32_t target_len; // up to the fragment ("#..."), which is never sent
    uint32_t sent_len;   // of the whole URL up to the fragment: what a proxy is sent
    bool has_query;      // the target holds a '?'
};

// Checks url and splits it: the scheme "http://" in any case, then a host of letters, digits,
// '-', '.' and '_' up to ':', '/', '?', '#' or the end, then an optional port of 1 to 65535.
// A URL of more than HTTP_URL_MAX bytes, or with a space or control character anywhere (they
// would break the request line), is refused whole. out is set only for HTTP_URL_OK.
HttpUrlCheck http_check_url(const char *url, HttpUrl *out);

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
// the Host line and asking for the bytes from offset on. The suffix goes after the query; a
// URL without one gets '?' in place of the suffix's first '&'. The length, or -1 when it does
// not fit out.
int32_t http_format_request(char *out, uint32_t size, const char *url, const char *suffix,
                            const HttpUrl *parts, HttpTargetForm form, int32_t offset);
