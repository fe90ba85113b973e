#include "download/http_response.h"

#include <string.h>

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
// status line this client can read.
int32_t parse_status(Text line) {
    const uint32_t code_at = sizeof("HTTP/1.x ") - 1;
    if (line.len < code_at + 3 || memcmp(line.p, "HTTP/1.", 7) != 0 || !is_digit(line.p[7]) ||
        line.p[8] != ' ') {
        return -1;
    }
    if (line.len > code_at + 3 && line.p[code_at + 3] != ' ') {
        return -1;
    }
    int32_t status = whole_number({line.p + code_at, 3});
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
// lengths that differ.
int32_t parse_content_length(Text value) {
    int32_t length = -1;
    for (;;) {
        const char *comma = static_cast<const char *>(memchr(value.p, ',', value.len));
        uint32_t item_len = comma != nullptr ? static_cast<uint32_t>(comma - value.p) : value.len;
        int32_t item = whole_number(trim({value.p, item_len}));
        if (item < 0) {
            return -1;
        }
        if (length >= 0 && item != length) {
            return -2;
        }
        length = item;
        if (comma == nullptr) {
            return length;
        }
        value = {comma + 1, value.len - item_len - 1};
    }
}

// A header line other than the status line. A line cut short is not trusted: its length may
// have lost digits, its transfer coding may have lost the last one. A second Content-Length or
// Content-Range that says something else than the first makes the response ambiguous: which
// one the server meant cannot be known.
void parse_header(HttpResponse *r, Text line, bool cut) {
    const char *colon = static_cast<const char *>(memchr(line.p, ':', line.len));
    if (colon == nullptr) {
        return;
    }
    Text name = {line.p, static_cast<uint32_t>(colon - line.p)};
    Text value = trim({colon + 1, line.len - name.len - 1});
    if (equals_ignoring_case(name, "Transfer-Encoding")) {
        if (cut || !equals_ignoring_case(value, "identity")) {
            r->coding_unsupported = 1;
        }
    } else if (cut) {
        return;
    } else if (equals_ignoring_case(name, "Content-Length")) {
        int32_t length = parse_content_length(value);
        if (length == -2 || (r->length_seen && length != r->content_length)) {
            r->ambiguous = HTTP_REASON_LENGTHS_DISAGREE;
        }
        r->length_seen = 1;
        r->content_length = length < 0 ? -1 : length;
    } else if (equals_ignoring_case(name, "Content-Range")) {
        Range range = parse_content_range(value);
        if (r->range_seen && (range.first != r->range_first || range.last != r->range_last ||
                              range.total != r->range_total)) {
            r->ambiguous = HTTP_REASON_RANGES_DISAGREE;
        }
        r->range_seen = 1;
        r->range_first = range.first;
        r->range_last = range.last;
        r->range_total = range.total;
    }
}

// Everything a new status line starts afresh.
void clear_headers(HttpResponse *r) {
    r->first_line = 1;
    r->status_valid = 0;
    r->length_seen = 0;
    r->content_length = -1;
    r->range_seen = 0;
    r->range_first = -1;
    r->range_last = -1;
    r->range_total = -1;
    r->ambiguous = HTTP_REASON_NONE;
    r->coding_unsupported = 0;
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
    if (r->ambiguous != HTTP_REASON_NONE) {
        return refuse(step, HTTP_VERDICT_REFUSE, r->ambiguous);
    }
    int32_t status = ctx->http_status;
    if (status == STATUS_UNSATISFIABLE) {
        // Asked for bytes from the end of a whole file: nothing is missing.
        if (r->range_total >= 0 && r->range_total == offset) {
            if (total_changed(r, offset)) {
                return refuse(step, HTTP_VERDICT_REFUSE_AND_EMPTY, HTTP_REASON_TOTAL_CHANGED);
            }
            ctx->total_size = r->range_total;
            step.verdict = HTTP_VERDICT_WHOLE;
            return step;
        }
        return refuse(step, HTTP_VERDICT_REFUSE_AND_EMPTY, HTTP_REASON_UNSATISFIABLE);
    }
    if (status != STATUS_OK && status != STATUS_PARTIAL) {
        return refuse(step, HTTP_VERDICT_REFUSE, HTTP_REASON_STATUS);
    }
    if (r->coding_unsupported) {
        return refuse(step, HTTP_VERDICT_REFUSE, HTTP_REASON_CODING);
    }
    if (status == STATUS_OK) {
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
        bool ends = c == '\n' && r->pending_cr;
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
            r->ambiguous = HTTP_REASON_FOLDED;
        } else if (r->first_line) {
            r->first_line = 0;
            step.status_line = 1;
            int32_t status = parse_status(line);
            r->status_valid = status > 0;
            ctx->http_status = status > 0 ? status : 0;
        } else {
            parse_header(r, line, cut);
        }
        return step;
    }
    return make_step(HTTP_STEP_MORE, len);
}

int32_t http_response_complete(const HttpResponse *response, const DownloadContext *ctx) {
    return ctx->header_done && response->accepted && ctx->done_size >= ctx->total_size;
}

int32_t http_response_done(const HttpResponse *response, const DownloadContext *ctx) {
    return ctx->header_done && response->accepted && ctx->done_size >= response->body_end;
}

const char *http_reason_text(HttpReason reason) {
    return reason >= 0 && reason < HTTP_REASON_COUNT ? REASONS[reason] : "unknown reason";
}
