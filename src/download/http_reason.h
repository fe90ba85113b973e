// Why the downloader refuses a response, X(name, text), numbered from 0 in this order. The
// text is what http_reason_text gives; the refusal's own text (http_refusal_text) adds what the
// server sent, e.g. "two Content-Length values (1000 and 262144)".
#pragma once

#include <stdint.h>

#define HTTP_REASON_LIST(X)                                                                        \
    X(HTTP_REASON_NONE, "accepted")                                                                \
    X(HTTP_REASON_NO_STATUS, "no valid status line")                                               \
    X(HTTP_REASON_STATUS, "a status other than 200, 206 and 416")                                  \
    X(HTTP_REASON_CODING, "a transfer coding other than identity")                                 \
    X(HTTP_REASON_NO_LENGTH, "a 200 without a usable Content-Length")                              \
    X(HTTP_REASON_NO_RANGE, "a 206 without a complete Content-Range")                              \
    X(HTTP_REASON_RANGE_BEFORE, "a 206 that ends before the offset asked for")                     \
    X(HTTP_REASON_RANGE_AFTER, "a 206 that starts after the offset asked for")                     \
    X(HTTP_REASON_RANGE_BEYOND, "more bytes on storage than the file has")                         \
    X(HTTP_REASON_UNSATISFIABLE, "a 416 whose length is not the bytes on storage")                 \
    X(HTTP_REASON_HEADERS_TOO_LONG, "response headers too long")                                   \
    X(HTTP_REASON_LENGTHS_DISAGREE, "two Content-Length values that differ")                       \
    X(HTTP_REASON_RANGES_DISAGREE, "two Content-Range values that differ")                         \
    X(HTTP_REASON_FOLDED, "a folded header line")                                                  \
    X(HTTP_REASON_TOTAL_CHANGED, "a total other than the one the download began with")             \
    X(HTTP_REASON_CHUNKED, "chunked transfer coding")                                              \
    X(HTTP_REASON_CONTENT_CODING, "a content coding other than identity")                          \
    X(HTTP_REASON_CLOSE_DELIMITED, "no length (a close-delimited body)")                           \
    X(HTTP_REASON_LINE_TOO_LONG, "a header line over 2048 bytes")                                  \
    X(HTTP_REASON_REDIRECT, "a redirect (redirects are not followed)")

typedef int32_t HttpReason;
#define HTTP_REASON_ENUM(name, text) name,
enum : HttpReason { HTTP_REASON_LIST(HTTP_REASON_ENUM) HTTP_REASON_COUNT };
#undef HTTP_REASON_ENUM

// A short text for a reason, e.g. "a 206 that starts after the offset asked for"; never null.
const char *http_reason_text(HttpReason reason);
