// The download's response step on arbitrary server bytes, cut into reads of random sizes, for
// a resume offset and the total an earlier response gave: no crash, no read outside the bytes
// given, and no byte written where it does not belong (past the response's end or the total,
// for a refused response, or after the response is done).
// Input: 4 bytes offset (little-endian), 1 byte seed for the read sizes (its top bit: an
// earlier response gave the total 4 bytes after it), then the response.
// Run: http-response-fuzz fuzz/corpus/http_response
#include <cstdlib>
#include <cstring>

#include "download/http_response.h"

namespace {

HttpResponse g_response;

void check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

// A refusal's own text: terminated inside its buffer, one log line's worth, no line end.
void check_refusal_text(const DownloadContext &ctx, HttpReason reason) {
    char text[HTTP_DETAIL_SIZE];
    std::memset(text, 'x', sizeof text);
    uint32_t len = http_refusal_text(&g_response, &ctx, reason, text, sizeof text);
    check(len < sizeof text && text[len] == 0 && std::strlen(text) == len);
    check(std::memchr(text, '\n', len) == nullptr && std::memchr(text, '\r', len) == nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 5) {
        return 0;
    }
    uint32_t raw_offset = 0;
    std::memcpy(&raw_offset, data, 4);
    uint32_t seed = data[4] | 0x100u;
    const bool known = (data[4] & 0x80u) != 0;
    data += 5;
    size -= 5;
    int32_t known_total = -1;
    if (known) {
        if (size < 4) {
            return 0;
        }
        uint32_t raw_total = 0;
        std::memcpy(&raw_total, data, 4);
        known_total = static_cast<int32_t>(raw_total & 0x7fffffff);
        data += 4;
        size -= 4;
    }
    DownloadContext ctx{};
    ctx.done_size = static_cast<int32_t>(raw_offset & 0x7fffffff);
    const int32_t offset = ctx.done_size;
    http_response_begin(&g_response, &ctx);
    g_response.known_total = known_total;

    bool headers_seen = false;
    bool accepted = false;
    bool ended = false;
    bool first_line = true;
    for (size_t pos = 0; pos < size && !ended;) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        size_t read = 1 + seed % HTTP_IO_BUFFER_SIZE;
        if (read > size - pos) {
            read = size - pos;
        }
        const uint8_t *chunk = data + pos;
        pos += read;
        uint32_t used = 0;
        for (bool chunk_done = false; !chunk_done && !ended;) {
            int32_t status_before = ctx.http_status;
            HttpStep step = http_response_step(&g_response, &ctx, chunk + used,
                                               static_cast<uint32_t>(read) - used);
            check(step.used <= read - used);
            used += step.used;
            switch (step.kind) {
            case HTTP_STEP_LINE:
                check(!headers_seen);
                check(step.len < HTTP_LINE_BUFFER_SIZE && step.data[step.len] == 0);
                // The first line is a status line; so is the one after an interim response.
                check(!first_line || step.status_line == 1);
                check(first_line || !step.status_line ||
                      (status_before >= 100 && status_before < 200));
                first_line = false;
                break;
            case HTTP_STEP_HEADERS:
                check(!headers_seen && ctx.header_done == 1);
                headers_seen = true;
                if (step.verdict == HTTP_VERDICT_FROM_ZERO) {
                    check(ctx.http_status == 200 && offset > 0);
                    ctx.done_size = 0;
                } else if (step.verdict == HTTP_VERDICT_WHOLE) {
                    check(ctx.http_status == 416 && ctx.total_size == offset);
                    ended = true;
                } else if (step.verdict == HTTP_VERDICT_UNCONFIRMED) {
                    // The bytes on storage stay as they are, for their reader to judge.
                    check(ctx.http_status == 416 && offset > 0 && g_response.range_total < 0);
                    check(known_total < 0 || known_total == offset);
                    ended = true;
                } else if (step.verdict == HTTP_VERDICT_APPEND) {
                    check(ctx.http_status == 200 || ctx.http_status == 206);
                    check(ctx.total_size >= offset);
                    // A range that starts at or before the offset and reaches it; its end is
                    // inside the file; bytes of storage are kept only for the same total.
                    check(g_response.body_end >= offset && g_response.body_end <= ctx.total_size);
                    check(offset == 0 || known_total < 0 || ctx.total_size == known_total);
                } else {
                    check(step.reason > HTTP_REASON_NONE && step.reason < HTTP_REASON_COUNT);
                    check_refusal_text(ctx, step.reason);
                    ended = true;
                }
                accepted =
                    step.verdict == HTTP_VERDICT_APPEND || step.verdict == HTTP_VERDICT_FROM_ZERO;
                break;
            case HTTP_STEP_BODY:
                check(accepted && used == read);
                check(step.len == 0 ||
                      (step.data >= chunk && step.data + step.len <= chunk + read));
                ctx.done_size += static_cast<int32_t>(step.len);
                check(ctx.done_size <= g_response.body_end && ctx.done_size <= ctx.total_size);
                check(!http_response_complete(&g_response, &ctx) ||
                      http_response_done(&g_response, &ctx));
                ended = http_response_done(&g_response, &ctx) != 0;
                chunk_done = true;
                break;
            case HTTP_STEP_FAIL:
                check(!headers_seen && step.reason == HTTP_REASON_HEADERS_TOO_LONG);
                check_refusal_text(ctx, step.reason);
                ended = true;
                break;
            default:
                check(step.kind == HTTP_STEP_MORE && used == read);
                chunk_done = true;
                break;
            }
        }
    }
    return 0;
}
