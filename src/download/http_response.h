// The response handling of a download: status line, header lines, where the body goes and
// when the file is complete. A pure step: it takes the bytes read and the download record and
// says what to log, write and do; it calls no platform operation, so a test can play the
// server byte by byte and a fuzzer can drive it alone.
#pragma once

#include <stdint.h>

#include "common/launcher_limits.h"
#include "download/http_download.h"

// What to do once the headers have ended.
typedef int32_t HttpVerdict;
enum : HttpVerdict {
    HTTP_VERDICT_APPEND = 0,    // write the body after the bytes on storage
    HTTP_VERDICT_FROM_ZERO = 1, // the server sent the whole file: empty the file, write from 0
    HTTP_VERDICT_WHOLE = 2,     // the file on storage is already complete
    HTTP_VERDICT_REFUSE = 3,    // write nothing, end the attempt
    HTTP_VERDICT_REFUSE_AND_EMPTY = 4, // write nothing, empty the file: start again from 0
};

// Why a response is refused, X(name, text), numbered from 0 in this order. The text is what
// http_reason_text gives for a log line.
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
    X(HTTP_REASON_TOTAL_CHANGED, "a total other than the one the download began with")

typedef int32_t HttpReason;
#define HTTP_REASON_ENUM(name, text) name,
enum : HttpReason { HTTP_REASON_LIST(HTTP_REASON_ENUM) HTTP_REASON_COUNT };
#undef HTTP_REASON_ENUM

typedef int32_t HttpStepKind;
enum : HttpStepKind {
    HTTP_STEP_MORE = 0, // every byte given was taken: read on
    HTTP_STEP_LINE,     // a header line (text in data/len, without CR LF): log it
    HTTP_STEP_HEADERS,  // the headers have ended: act on verdict
    HTTP_STEP_BODY,     // write data/len after the bytes on storage (len may be 0)
    HTTP_STEP_FAIL,     // the response cannot be read further (reason)
};

struct HttpStep {
    HttpStepKind kind;
    uint32_t used;       // bytes of the input this step took
    const uint8_t *data; // LINE: the line buffer; BODY: inside the input
    uint32_t len;
    int32_t status_line; // LINE: 1 when this was the status line
    HttpVerdict verdict; // HEADERS
    HttpReason reason;   // HEADERS with a refusal, FAIL
};

// One response's state beyond the download record's header_done, http_status, line_len (the
// bytes in line) and total_size.
struct HttpResponse {
    int32_t offset;         // the bytes on storage when the request asked for the rest
    int32_t known_total;    // the total an earlier response of this download gave; -1: none
    int32_t header_bytes;   // header bytes read, interim responses included
    int32_t first_line;     // the next complete line is a status line
    int32_t status_valid;   // the status line parsed
    int32_t line_cut;       // the line in the buffer has lost bytes that did not fit
    int32_t pending_cr;     // a CR was the last byte: the line ends if LF follows
    int32_t length_seen;    // a Content-Length line came (usable or not)
    int32_t content_length; // -1: none usable
    int32_t range_seen;     // a Content-Range line came (usable or not)
    int32_t range_first;    // Content-Range: -1 for "*" or none
    int32_t range_last;
    int32_t range_total; // -1: none usable, or "*"
    int32_t ambiguous;   // HTTP_REASON_NONE, or why the headers cannot be trusted
    int32_t coding_unsupported;
    int32_t accepted;   // the headers allow body bytes to be written
    uint32_t body_skip; // bytes at the head of the body that are already on storage
    int32_t body_end;   // where this response's bytes end in the file (its range's last + 1)
    char line[HTTP_LINE_BUFFER_SIZE]; // the current header line, terminated inside
};

// Starts a new response on a new connection: the offset is the record's done_size; the
// record's header_done, line_len and total_size are cleared. No total is known yet; a caller
// that had one from an earlier response of the same download sets known_total afterwards.
void http_response_begin(HttpResponse *response, DownloadContext *ctx);

// Takes bytes from data (len bytes; data may be null when len is 0) until there is something
// to do. Call it again with the bytes after step.used until it says HTTP_STEP_MORE or
// HTTP_STEP_BODY (which takes all). After HTTP_STEP_HEADERS with HTTP_VERDICT_APPEND or
// HTTP_VERDICT_FROM_ZERO call it once more, also with no bytes left: the first BODY step
// carries what followed the headers. The caller adds what it wrote to ctx->done_size (and
// sets it to 0 when it empties the file).
HttpStep http_response_step(HttpResponse *response, DownloadContext *ctx, const uint8_t *data,
                            uint32_t len);

// 1 when the response was accepted and the bytes on storage have reached its total.
int32_t http_response_complete(const HttpResponse *response, const DownloadContext *ctx);

// 1 when the response was accepted and every byte it carries is on storage: its range is
// done. A server may send less than the rest of the file (a 206 that stops early); the rest
// is asked for on a new connection.
int32_t http_response_done(const HttpResponse *response, const DownloadContext *ctx);

// A short text for a reason, e.g. "a 206 that starts after the offset asked for"; never null.
const char *http_reason_text(HttpReason reason);
