#include "download/http_response.h"

#include <string.h>

#include "log/log_text.h"
#include "log/text_format.h"

namespace {

const int32_t STATUS_OK = 200;
const int32_t STATUS_PARTIAL = 206;
const int32_t STATUS_UNSATISFIABLE = 416;
const int32_t STATUS_SWITCHING = 101;

#define HTTP_REASON_TEXT(name, text) text,
const char *const REASONS[] = {HTTP_REASON_LIST(HTTP_REASON_TEXT)};
#undef HTTP_REASON_TEXT
static_assert(sizeof REASONS / sizeof REASONS[0] == HTTP_REASON_COUNT, "every reason has a text");

// A piece of a header line.
struct Text {
    const char *p;
    uint32_t len;
};

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equals_ignoring_case(Text text, const char *name) {
    uint32_t n = static_cast<uint32_t>(strlen(name));
    if (text.len != n) {
        return false;
    }
    for (uint32_t i = 0; i < n; ++i) {
        if (lower(text.p[i]) != lower(name[i])) {
            return false;
        }
    }
    return true;
}

bool is_space(char c) {
    return c == ' ' || c == '\t';
}

Text trim(Text text) {
    while (text.len > 0 && is_space(text.p[0])) {
        ++text.p;
        --text.len;
    }
    while (text.len > 0 && is_space(text.p[text.len - 1])) {
        --text.len;
    }
    return text;
}

// Reads a decimal number of at most 31 bits from the head of text; its digits go to *used.
// -1 when there is no digit or the number is too large.
int32_t read_number(Text text, uint32_t *used) {
    uint32_t value = 0;
    uint32_t i = 0;
    for (; i < text.len && text.p[i] >= '0' && text.p[i] <= '9'; ++i) {
        const uint32_t digit = static_cast<uint32_t>(text.p[i] - '0');
        // value x 10 + digit would pass INT32_MAX (2147483647); checked without a 64-bit product.
        if (value > INT32_MAX / 10 || (value == INT32_MAX / 10 && digit > INT32_MAX % 10)) {
            return -1;
        }
        value = value * 10 + digit;
    }
    *used = i;
    return i == 0 ? -1 : static_cast<int32_t>(value);
}

// The whole text as a number, or -1.
int32_t whole_number(Text text) {
    uint32_t used = 0;
    int32_t value = read_number(text, &used);
    return used == text.len ? value : -1;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// "HTTP/1.x NNN reason": the version, one space and three digits, then the end or a space
// before the reason. Anything else (another version, a code of more or fewer digits) is no
// status line this client can read. The version's minor digit goes to *minor.
int32_t parse_status(Text line, int32_t *minor) {
    const uint32_t code_at = sizeof("HTTP/1.x ") - 1;
    if (line.len < code_at + 3 || memcmp(line.p, "HTTP/1.", 7) != 0 || !is_digit(line.p[7]) ||
        line.p[8] != ' ') {
        return -1;
    }
    if (line.len > code_at + 3 && line.p[code_at + 3] != ' ') {
        return -1;
    }
    int32_t status = whole_number({line.p + code_at, 3});
    *minor = line.p[7] - '0';
    return status >= 100 ? status : -1;
}

// What one Content-Range value says: -1 where it says nothing usable.
struct Range {
    int32_t first;
    int32_t last;
    int32_t total;
};

// "bytes FIRST-LAST/TOTAL", "bytes */TOTAL" or "bytes FIRST-LAST/*". Anything else, and a range
// that does not lie inside its total, leaves the range unknown.
Range parse_content_range(Text value) {
    const Range unknown = {-1, -1, -1};
    if (value.len < 6 || !equals_ignoring_case({value.p, 5}, "bytes") || !is_space(value.p[5])) {
        return unknown;
    }
    Text rest = trim({value.p + 6, value.len - 6});
    const char *slash = static_cast<const char *>(memchr(rest.p, '/', rest.len));
    if (slash == nullptr) {
        return unknown;
    }
    Text range = {rest.p, static_cast<uint32_t>(slash - rest.p)};
    Text total = {slash + 1, rest.len - range.len - 1};
    int32_t first = -1;
    int32_t last = -1;
    if (range.len == 1 && range.p[0] == '*') {
        // an unsatisfied range: only the total
    } else {
        uint32_t used = 0;
        first = read_number(range, &used);
        if (first < 0 || used >= range.len || range.p[used] != '-') {
            return unknown;
        }
        last = whole_number({range.p + used + 1, range.len - used - 1});
        if (last < first) {
            return unknown;
        }
    }
    bool any_total = total.len == 1 && total.p[0] == '*';
    int32_t complete = any_total ? -1 : whole_number(total);
    if ((complete < 0 && !any_total) || (complete >= 0 && last >= complete)) {
        return unknown;
    }
    return {first, last, complete};
}

// A Content-Length value: one length, or a list of the same length repeated ("42, 42", as a
// proxy may join two equal fields). -1 when it is not a usable length; -2 when the list holds
// lengths that differ, the first two of them in *first and *second.
int32_t parse_content_length(Text value, int32_t *first, int32_t *second) {
    int32_t length = -1;
    for (;;) {
        const char *comma = static_cast<const char *>(memchr(value.p, ',', value.len));
        uint32_t item_len = comma != nullptr ? static_cast<uint32_t>(comma - value.p) : value.len;
        int32_t item = whole_number(trim({value.p, item_len}));
        if (item < 0) {
            return -1;
        }
        if (length >= 0 && item != length) {
            *first = length;
            *second = item;
            return -2;
        }
        length = item;
        if (comma == nullptr) {
            return length;
        }
        value = {comma + 1, value.len - item_len - 1};
    }
}

// Keeps text for a refusal's words, terminated; a text cut to the field ends in "...".
void keep_text(char *field, uint32_t size, Text text) {
    uint32_t n = text.len < size - 1 ? text.len : size - 1;
    memcpy(field, text.p, n);
    field[n] = 0;
    if (n < text.len && n >= 3) {
        memcpy(field + n - 3, "...", 3);
    }
}

// The last coding of a Transfer-Encoding list ("gzip, chunked" ends in chunked).
Text last_coding(Text value) {
    for (uint32_t i = value.len; i > 0; --i) {
        if (value.p[i - 1] == ',') {
            return trim({value.p + i, value.len - i});
        }
    }
    return value;
}

// A coding the body is in. The response is read only as it is sent (identity); the first
// other coding names the refusal.
void take_coding(HttpResponse *r, HttpReason reason, Text value) {
    if (r->coding != HTTP_REASON_NONE || equals_ignoring_case(value, "identity")) {
        return;
    }
    r->coding = reason;
    keep_text(r->coding_name, sizeof r->coding_name, value);
}

// The first thing that makes the headers untrustworthy names the refusal.
void make_ambiguous(HttpResponse *r, HttpReason reason) {
    if (r->ambiguous == HTTP_REASON_NONE) {
        r->ambiguous = reason;
    }
}

// A header line other than the status line. A line cut short is not trusted: its length may
// have lost digits, its coding the last one; a cut line of a field the client reads refuses
// the response. A second Content-Length or Content-Range that says something else than the
// first makes the response ambiguous: which one the server meant cannot be known.
void parse_header(HttpResponse *r, Text line, bool cut) {
    const char *colon = static_cast<const char *>(memchr(line.p, ':', line.len));
    if (colon == nullptr) {
        return;
    }
    Text name = {line.p, static_cast<uint32_t>(colon - line.p)};
    Text value = trim({colon + 1, line.len - name.len - 1});
    bool is_transfer = equals_ignoring_case(name, "Transfer-Encoding");
    bool is_content = equals_ignoring_case(name, "Content-Encoding");
    bool is_length = equals_ignoring_case(name, "Content-Length");
    bool is_range = equals_ignoring_case(name, "Content-Range");
    if (cut) {
        if (is_transfer || is_content || is_length || is_range) {
            make_ambiguous(r, HTTP_REASON_LINE_TOO_LONG);
        }
        return;
    }
    if (is_transfer) {
        bool chunked = equals_ignoring_case(last_coding(value), "chunked");
        take_coding(r, chunked ? HTTP_REASON_CHUNKED : HTTP_REASON_CODING, value);
    } else if (is_content) {
        take_coding(r, HTTP_REASON_CONTENT_CODING, value);
    } else if (is_length) {
        int32_t first = -1;
        int32_t second = -1;
        int32_t length = parse_content_length(value, &first, &second);
        if (length != -2 && r->length_seen && length != r->content_length) {
            first = r->content_length;
            second = length;
            length = -2;
        }
        if (length == -2 && !r->lengths_differ) {
            make_ambiguous(r, HTTP_REASON_LENGTHS_DISAGREE);
            r->lengths_differ = 1;
            r->content_length = first; // kept with the other, for the refusal's words
            r->other_length = second;
        } else if (!r->lengths_differ) {
            r->content_length = length < 0 ? -1 : length;
        }
        r->length_seen = 1;
    } else if (is_range) {
        Range range = parse_content_range(value);
        if (r->range_seen && (range.first != r->range_first || range.last != r->range_last ||
                              range.total != r->range_total)) {
            make_ambiguous(r, HTTP_REASON_RANGES_DISAGREE);
        }
        r->range_seen = 1;
        r->range_first = range.first;
        r->range_last = range.last;
        r->range_total = range.total;
    } else if (equals_ignoring_case(name, "Location")) {
        keep_text(r->location, sizeof r->location, value);
    }
}

// Everything a new status line starts afresh.
void clear_headers(HttpResponse *r) {
    r->first_line = 1;
    r->status_valid = 0;
    r->version_minor = 0;
    r->length_seen = 0;
    r->content_length = -1;
    r->lengths_differ = 0;
    r->other_length = -1;
    r->range_seen = 0;
    r->range_first = -1;
    r->range_last = -1;
    r->range_total = -1;
    r->ambiguous = HTTP_REASON_NONE;
    r->coding = HTTP_REASON_NONE;
    r->coding_name[0] = 0;
    r->location[0] = 0;
}

HttpStep make_step(HttpStepKind kind, uint32_t used) {
    HttpStep step;
    memset(&step, 0, sizeof step);
    step.kind = kind;
    step.used = used;
    return step;
}

HttpStep refuse(HttpStep step, HttpVerdict verdict, HttpReason reason) {
    step.verdict = verdict;
    step.reason = reason;
    return step;
}

// Whether the bytes on storage belong to another file than the one total describes: an
// earlier response of this download gave another total.
bool total_changed(const HttpResponse *r, int32_t total) {
    return r->offset > 0 && r->known_total >= 0 && total != r->known_total;
}

HttpStep accept(HttpResponse *r, DownloadContext *ctx, HttpStep step, int32_t total, uint32_t skip,
                int32_t end) {
    ctx->total_size = total;
    r->accepted = 1;
    r->body_skip = skip;
    r->body_end = end;
    return step;
}

bool is_redirect(int32_t status) {
    return status >= 300 && status < 400;
}

// A 416: the range asked for lies past the end of the file. Its size says whether the bytes on
// storage are the whole file; without a size they may be, and only their reader can tell.
HttpStep decide_unsatisfiable(HttpResponse *r, DownloadContext *ctx, HttpStep step) {
    int32_t offset = r->offset;
    if (r->range_total >= 0) {
        if (r->range_total != offset) {
            return refuse(step, HTTP_VERDICT_REFUSE_AND_EMPTY, HTTP_REASON_UNSATISFIABLE);
        }
        if (total_changed(r, offset)) {
            return refuse(step, HTTP_VERDICT_REFUSE_AND_EMPTY, HTTP_REASON_TOTAL_CHANGED);
        }
        ctx->total_size = r->range_total;
        step.verdict = HTTP_VERDICT_WHOLE;
        return step;
    }
    if (offset == 0) {
        return refuse(step, HTTP_VERDICT_REFUSE_AND_EMPTY, HTTP_REASON_UNSATISFIABLE);
    }
    if (total_changed(r, offset)) {
        return refuse(step, HTTP_VERDICT_REFUSE_AND_EMPTY, HTTP_REASON_TOTAL_CHANGED);
    }
    step.verdict = HTTP_VERDICT_UNCONFIRMED;
    return step;
}

// The decision once the headers of the final response are in. Only a response that proves the
// bytes on storage stale (more of them than the file has, a range after them, another total)
// empties the file; one that cannot be read is refused and leaves it as it is.
HttpStep decide(HttpResponse *r, DownloadContext *ctx, uint32_t used) {
    HttpStep step = make_step(HTTP_STEP_HEADERS, used);
    ctx->header_done = 1;
    int32_t offset = r->offset;
    if (!r->status_valid) {
        ctx->http_status = 0;
        return refuse(step, HTTP_VERDICT_REFUSE, HTTP_REASON_NO_STATUS);
    }
    int32_t status = ctx->http_status;
    if (status != STATUS_OK && status != STATUS_PARTIAL && status != STATUS_UNSATISFIABLE) {
        // The launcher does not follow redirects: the operator needs to know where one points.
        bool redirect = is_redirect(status) && r->location[0] != 0;
        return refuse(step, HTTP_VERDICT_REFUSE,
                      redirect ? HTTP_REASON_REDIRECT : HTTP_REASON_STATUS);
    }
    if (r->ambiguous != HTTP_REASON_NONE) {
        return refuse(step, HTTP_VERDICT_REFUSE, r->ambiguous);
    }
    if (status == STATUS_UNSATISFIABLE) {
        return decide_unsatisfiable(r, ctx, step);
    }
    if (r->coding != HTTP_REASON_NONE) {
        // The body would be stored as sent: a compressed or chunked module is no module.
        return refuse(step, HTTP_VERDICT_REFUSE, r->coding);
    }
    if (status == STATUS_OK) {
        if (!r->length_seen) {
            // The body would end only with the connection: a cut could not be told from the end.
            return refuse(step, HTTP_VERDICT_REFUSE, HTTP_REASON_CLOSE_DELIMITED);
        }
        if (r->content_length < 0) {
            return refuse(step, HTTP_VERDICT_REFUSE, HTTP_REASON_NO_LENGTH);
        }
        // A server may ignore Range and send the whole file.
        step.verdict = offset > 0 ? HTTP_VERDICT_FROM_ZERO : HTTP_VERDICT_APPEND;
        return accept(r, ctx, step, r->content_length, 0, r->content_length);
    }
    if (r->range_first < 0 || r->range_total < 0) {
        return refuse(step, HTTP_VERDICT_REFUSE, HTTP_REASON_NO_RANGE);
    }
    if (offset > r->range_total) {
        return refuse(step, HTTP_VERDICT_REFUSE_AND_EMPTY, HTTP_REASON_RANGE_BEYOND);
    }
    if (total_changed(r, r->range_total)) {
        return refuse(step, HTTP_VERDICT_REFUSE_AND_EMPTY, HTTP_REASON_TOTAL_CHANGED);
    }
    if (r->range_first > offset) {
        return refuse(step, HTTP_VERDICT_REFUSE_AND_EMPTY, HTTP_REASON_RANGE_AFTER);
    }
    if (offset > r->range_last + 1) {
        return refuse(step, HTTP_VERDICT_REFUSE, HTTP_REASON_RANGE_BEFORE);
    }
    // A range that starts before the offset (a cache aligned to blocks) repeats bytes that are
    // on storage already: they are skipped. One that stops before the end of the file is
    // taken as far as it goes (a server may cap its ranges); the rest comes on a new request.
    step.verdict = HTTP_VERDICT_APPEND;
    return accept(r, ctx, step, r->range_total, static_cast<uint32_t>(offset - r->range_first),
                  r->range_last + 1);
}

HttpStep body_step(HttpResponse *r, DownloadContext *ctx, const uint8_t *data, uint32_t len) {
    HttpStep step = make_step(HTTP_STEP_BODY, len);
    if (!r->accepted) {
        step.kind = HTTP_STEP_MORE; // a refused response is never written
        return step;
    }
    uint32_t skip = len < r->body_skip ? len : r->body_skip;
    r->body_skip -= skip;
    uint32_t n = len - skip;
    // The difference of two 32-bit counts fits 32 bits unsigned once it is positive.
    const uint32_t room = r->body_end > ctx->done_size ? static_cast<uint32_t>(r->body_end) -
                                                             static_cast<uint32_t>(ctx->done_size)
                                                       : 0;
    if (n > room) {
        n = room; // nothing lands past what the response declared
    }
    step.data = data != nullptr ? data + skip : nullptr;
    step.len = n;
    return step;
}

} // namespace

void http_response_begin(HttpResponse *response, DownloadContext *ctx) {
    memset(response, 0, sizeof *response);
    clear_headers(response);
    response->offset = ctx->done_size;
    response->known_total = -1;
    ctx->header_done = 0;
    ctx->line_len = 0;
    ctx->total_size = 0;
}

HttpStep http_response_step(HttpResponse *r, DownloadContext *ctx, const uint8_t *data,
                            uint32_t len) {
    if (ctx->header_done) {
        return body_step(r, ctx, data, len);
    }
    const uint32_t room = HTTP_LINE_BUFFER_SIZE - 1; // the terminator stays inside
    if (ctx->line_len < 0 || static_cast<uint32_t>(ctx->line_len) > room) {
        ctx->line_len = 0;
    }
    for (uint32_t i = 0; i < len; ++i) {
        char c = static_cast<char>(data[i]);
        if (++r->header_bytes > static_cast<int32_t>(HTTP_HEADERS_MAX)) {
            HttpStep step = make_step(HTTP_STEP_FAIL, i + 1);
            step.reason = HTTP_REASON_HEADERS_TOO_LONG;
            return step;
        }
        // A line ends at LF, with or without the CR before it (as other clients take it).
        bool ends = c == '\n';
        if (!ends) {
            // A CR held back is text after all when no LF follows it.
            const char held[2] = {'\r', c};
            const char *add = r->pending_cr ? held : held + 1;
            uint32_t count = (r->pending_cr ? 2u : 1u) - (c == '\r' ? 1u : 0u);
            r->pending_cr = c == '\r';
            for (uint32_t k = 0; k < count; ++k) {
                if (static_cast<uint32_t>(ctx->line_len) < room) {
                    r->line[ctx->line_len++] = add[k];
                } else {
                    r->line_cut = 1; // the excess is dropped
                }
            }
            continue;
        }
        r->pending_cr = 0;
        Text line = {r->line, static_cast<uint32_t>(ctx->line_len)};
        r->line[line.len] = 0;
        bool cut = r->line_cut != 0;
        ctx->line_len = 0;
        r->line_cut = 0;
        if (line.len == 0 && !cut) {
            int32_t status = r->status_valid ? ctx->http_status : 0;
            if (status >= 100 && status < 200 && status != STATUS_SWITCHING) {
                clear_headers(r); // an interim response: the final one follows
                continue;
            }
            return decide(r, ctx, i + 1);
        }
        HttpStep step = make_step(HTTP_STEP_LINE, i + 1);
        step.data = reinterpret_cast<const uint8_t *>(r->line);
        step.len = line.len;
        if (!r->first_line && line.len > 0 && is_space(line.p[0])) {
            // obs-fold: the line continues the one before it, which may have been a length.
            // Read alone, either would say less than the server meant.
            make_ambiguous(r, HTTP_REASON_FOLDED);
        } else if (r->first_line) {
            r->first_line = 0;
            step.status_line = 1;
            int32_t status = parse_status(line, &r->version_minor);
            r->status_valid = status > 0;
            ctx->http_status = status > 0 ? status : 0;
        } else {
            parse_header(r, line, cut);
        }
        return step;
    }
    return make_step(HTTP_STEP_MORE, len);
}

bool http_response_complete(const HttpResponse *response, const DownloadContext *ctx) {
    return ctx->header_done && response->accepted && ctx->done_size >= ctx->total_size;
}

bool http_response_done(const HttpResponse *response, const DownloadContext *ctx) {
    return ctx->header_done && response->accepted && ctx->done_size >= response->body_end;
}

const char *http_reason_text(HttpReason reason) {
    return reason >= 0 && reason < HTTP_REASON_COUNT ? REASONS[reason] : "unknown reason";
}

namespace {

// "1000", or "one that is not a length" for the -1 of an unusable value.
void length_words(char *out, size_t size, int32_t length) {
    if (length < 0) {
        format_text(out, size, "one that is not a length");
    } else {
        format_text(out, size, "%d", static_cast<int>(length));
    }
}

} // namespace

uint32_t http_refusal_text(const HttpResponse *r, const DownloadContext *ctx, HttpReason reason,
                           char *out, uint32_t size) {
    if (out == nullptr || size == 0) {
        return 0;
    }
    // Values from the server go through the log's escaping: the text is logged as it is.
    char value[HTTP_LOCATION_SIZE + 16];
    int n = 0;
    switch (reason) {
    case HTTP_REASON_STATUS:
        n = format_text(out, size, "HTTP %d", static_cast<int>(ctx->http_status));
        break;
    case HTTP_REASON_REDIRECT:
        log_escape_text(value, sizeof value, r->location);
        n = format_text(out, size, "HTTP %d to %s (redirects are not followed)",
                        static_cast<int>(ctx->http_status), value);
        break;
    case HTTP_REASON_CODING:
        log_escape_text(value, sizeof value, r->coding_name);
        n = format_text(out, size, "Transfer-Encoding: %s", value);
        break;
    case HTTP_REASON_CONTENT_CODING:
        log_escape_text(value, sizeof value, r->coding_name);
        n = format_text(out, size, "Content-Encoding: %s", value);
        break;
    case HTTP_REASON_CLOSE_DELIMITED:
        n = format_text(out, size, "no length (HTTP/1.%d close-delimited body)",
                        static_cast<int>(r->version_minor));
        break;
    case HTTP_REASON_LENGTHS_DISAGREE: {
        char first[32];
        char second[32];
        length_words(first, sizeof first, r->content_length);
        length_words(second, sizeof second, r->other_length);
        n = format_text(out, size, "two Content-Length values (%s and %s)", first, second);
        break;
    }
    case HTTP_REASON_HEADERS_TOO_LONG:
        n = format_text(out, size, "response headers over %d bytes",
                        static_cast<int>(HTTP_HEADERS_MAX));
        break;
    case HTTP_REASON_RANGE_BEFORE:
    case HTTP_REASON_RANGE_AFTER:
    case HTTP_REASON_RANGE_BEYOND:
        n = format_text(out, size, "%s (bytes %d-%d/%d for %d on storage)",
                        http_reason_text(reason), static_cast<int>(r->range_first),
                        static_cast<int>(r->range_last), static_cast<int>(r->range_total),
                        static_cast<int>(r->offset));
        break;
    case HTTP_REASON_UNSATISFIABLE:
        n = format_text(out, size, "%s (a 416 for %d bytes, %d on storage)",
                        http_reason_text(reason), static_cast<int>(r->range_total),
                        static_cast<int>(r->offset));
        break;
    default:
        n = format_text(out, size, "%s", http_reason_text(reason));
        break;
    }
    if (n < 0) {
        out[0] = 0;
        return 0;
    }
    return static_cast<uint32_t>(n) < size ? static_cast<uint32_t>(n) : size - 1;
}
