// The response handling of a download: status line, header lines, where the body goes and
// when the file is complete. A pure step: it takes the bytes read and the download record and
// says what to log, write and do; it calls no platform operation, so a test can play the
// server byte by byte and a fuzzer can drive it alone.
#pragma once

#include <stdint.h>

#include "common/launcher_limits.h"
#include "download/http_download.h"
#include "download/http_reason.h"

// What to do once the headers have ended.
typedef int32_t HttpVerdict;
enum : HttpVerdict {
    HTTP_VERDICT_APPEND = 0,    // write the body after the bytes on storage
    HTTP_VERDICT_FROM_ZERO = 1, // the server sent the whole file: empty the file, write from 0
    HTTP_VERDICT_WHOLE = 2,     // the file on storage is already complete
    HTTP_VERDICT_REFUSE = 3,    // write nothing, end the attempt
    HTTP_VERDICT_REFUSE_AND_EMPTY = 4, // write nothing, empty the file: start again from 0
    // A 416 that gives no size for the bytes on storage: they may be the whole file, which only
    // a reader of the file can tell. Write nothing, empty nothing.
    HTTP_VERDICT_UNCONFIRMED = 5,
};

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
    int32_t version_minor;  // of the status line's "HTTP/1.x"
    int32_t line_cut;       // the line in the buffer has lost bytes that did not fit
    int32_t pending_cr;     // a CR was the last byte: the line ends if LF follows
    int32_t length_seen;    // a Content-Length line came (usable or not)
    int32_t content_length; // -1: none usable
    int32_t lengths_differ; // two Content-Length values differ: content_length and other_length
    int32_t other_length;   // the second of them; -1: not a length
    int32_t range_seen;     // a Content-Range line came (usable or not)
    int32_t range_first;    // Content-Range: -1 for "*" or none
    int32_t range_last;
    int32_t range_total; // -1: none usable, or "*"
    int32_t ambiguous;   // HTTP_REASON_NONE, or why the headers cannot be trusted
    HttpReason coding;   // HTTP_REASON_NONE, or the coding that the client cannot read
    int32_t accepted;    // the headers allow body bytes to be written
    uint32_t body_skip;  // bytes at the head of the body that are already on storage
    int32_t body_end;    // where this response's bytes end in the file (its range's last + 1)
    char coding_name[HTTP_CODING_NAME_SIZE]; // the value of the coding's header, cut
    char location[HTTP_LOCATION_SIZE];       // a redirect's Location, cut; "" without one
    char line[HTTP_LINE_BUFFER_SIZE];        // the current header line, terminated inside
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

// Whether the response was accepted and the bytes on storage have reached its total.
bool http_response_complete(const HttpResponse *response, const DownloadContext *ctx);

// Whether the response was accepted and every byte it carries is on storage: its range is
// done. A server may send less than the rest of the file (a 206 that stops early); the rest
// is asked for on a new connection.
bool http_response_done(const HttpResponse *response, const DownloadContext *ctx);

// What the server did, for the refusal's log line and report: the reason's text with the
// values the server sent ("two Content-Length values (1000 and 262144)", "HTTP 301 to
// http://x/ (redirects are not followed)", "Content-Encoding: gzip"), escaped for a log line.
// Writes into out (size bytes, always terminated) and returns the length.
uint32_t http_refusal_text(const HttpResponse *response, const DownloadContext *ctx,
                           HttpReason reason, char *out, uint32_t size);
