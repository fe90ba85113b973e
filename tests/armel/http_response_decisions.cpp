// The response step's decisions. Each seed of fuzz/corpus/http_response is read as the fuzz
// target reads it (4 bytes resume offset, 1 byte seed of the read sizes whose top bit says
// that 4 bytes of an earlier response's total follow, then the response):
// the steps of the whole response in the fuzz target's reads, then the state after each byte
// of it fed alone, which is what the download holds when the connection ends there (every
// prefix). Then responses whose numbers sit at the edges of 32 and 64 bits.
#include <climits>
#include <cstring>
#include <string>

#include "decisions.h"
#include "download/http_response.h"

namespace http_response_decisions {

using decisions::line;

HttpResponse g_response;

// A refusal's own text, as the log line and the report carry it.
std::string refusal_text(const DownloadContext &ctx, HttpReason reason) {
    char text[HTTP_DETAIL_SIZE];
    http_refusal_text(&g_response, &ctx, reason, text, sizeof text);
    return decisions::printable(text, std::strlen(text), HTTP_DETAIL_SIZE);
}

std::string step_text(const HttpStep &step, const uint8_t *chunk, const DownloadContext &ctx) {
    char text[160];
    switch (step.kind) {
    case HTTP_STEP_LINE:
        return "line status_line=" + std::to_string(step.status_line) + " \"" +
               decisions::printable(reinterpret_cast<const char *>(step.data), step.len, 60) + "\"";
    case HTTP_STEP_HEADERS:
        std::snprintf(text, sizeof text, "headers verdict=%d reason=%d (%s)",
                      static_cast<int>(step.verdict), static_cast<int>(step.reason),
                      http_reason_text(step.reason));
        return text + (" \"" + refusal_text(ctx, step.reason) + "\"");
    case HTTP_STEP_BODY:
        std::snprintf(text, sizeof text, "body at=%ld len=%u",
                      step.data != nullptr ? static_cast<long>(step.data - chunk) : -1L,
                      static_cast<unsigned>(step.len));
        return text;
    case HTTP_STEP_FAIL:
        std::snprintf(text, sizeof text, "fail reason=%d (%s)", static_cast<int>(step.reason),
                      http_reason_text(step.reason));
        return text + (" \"" + refusal_text(ctx, step.reason) + "\"");
    default:
        return "more";
    }
}

std::string state_text(const DownloadContext &ctx) {
    const HttpResponse &r = g_response;
    char text[400];
    std::snprintf(text, sizeof text,
                  "status=%d header_done=%d total=%d done=%d line_len=%d | header_bytes=%d "
                  "status_valid=%d minor=%d length=%d other=%d/%d range=%d-%d/%d coding=%d "
                  "accepted=%d skip=%u "
                  "end=%d known=%d ambiguous=%d cut=%d cr=%d complete=%d done=%d",
                  static_cast<int>(ctx.http_status), static_cast<int>(ctx.header_done),
                  static_cast<int>(ctx.total_size), static_cast<int>(ctx.done_size),
                  static_cast<int>(ctx.line_len), static_cast<int>(r.header_bytes),
                  static_cast<int>(r.status_valid), static_cast<int>(r.version_minor),
                  static_cast<int>(r.content_length), static_cast<int>(r.lengths_differ),
                  static_cast<int>(r.other_length), static_cast<int>(r.range_first),
                  static_cast<int>(r.range_last), static_cast<int>(r.range_total),
                  static_cast<int>(r.coding), static_cast<int>(r.accepted),
                  static_cast<unsigned>(r.body_skip), static_cast<int>(r.body_end),
                  static_cast<int>(r.known_total), static_cast<int>(r.ambiguous),
                  static_cast<int>(r.line_cut), static_cast<int>(r.pending_cr),
                  static_cast<int>(http_response_complete(&g_response, &ctx)),
                  static_cast<int>(http_response_done(&g_response, &ctx)));
    return text;
}

// Hands one read to the step until it has taken all of it, as the downloader does; each
// step's text goes to steps. True once the response has ended (refused, whole, complete).
bool feed(DownloadContext &ctx, const uint8_t *chunk, uint32_t len,
          std::vector<std::string> *steps) {
    uint32_t used = 0;
    for (;;) {
        HttpStep step = http_response_step(&g_response, &ctx, chunk + used, len - used);
        used += step.used;
        steps->push_back(step_text(step, chunk, ctx));
        switch (step.kind) {
        case HTTP_STEP_HEADERS:
            if (step.verdict == HTTP_VERDICT_FROM_ZERO) {
                ctx.done_size = 0;
            } else if (step.verdict != HTTP_VERDICT_APPEND) {
                return true;
            }
            break;
        case HTTP_STEP_BODY:
            ctx.done_size += static_cast<int32_t>(step.len);
            return http_response_done(&g_response, &ctx) != 0;
        case HTTP_STEP_FAIL:
            return true;
        case HTTP_STEP_LINE:
            break;
        default:
            return false;
        }
    }
}

// The whole response in reads whose sizes come from seed as the fuzz target draws them; a
// seed of 0 hands it over in one read.
void run_whole(const std::string &label, int32_t offset, int32_t known_total, uint32_t seed,
               const uint8_t *data, size_t size) {
    decisions::count_input();
    DownloadContext ctx{};
    ctx.done_size = offset;
    http_response_begin(&g_response, &ctx);
    g_response.known_total = known_total;
    bool ended = false;
    for (size_t pos = 0; pos < size && !ended;) {
        size_t read = size - pos;
        if (seed != 0) {
            seed ^= seed << 13;
            seed ^= seed >> 17;
            seed ^= seed << 5;
            read = 1 + seed % HTTP_IO_BUFFER_SIZE;
            read = read < size - pos ? read : size - pos;
        }
        std::vector<std::string> steps;
        ended = feed(ctx, data + pos, static_cast<uint32_t>(read), &steps);
        for (const std::string &step : steps) {
            line("%s read@%zu+%zu: %s", label.c_str(), pos, read, step.c_str());
        }
        pos += read;
    }
    line("%s end: %s", label.c_str(), state_text(ctx).c_str());
}

// One byte at a time: after each, the steps it caused and the state.
void run_prefixes(const std::string &label, int32_t offset, int32_t known_total,
                  const uint8_t *data, size_t size) {
    DownloadContext ctx{};
    ctx.done_size = offset;
    http_response_begin(&g_response, &ctx);
    g_response.known_total = known_total;
    decisions::count_input();
    line("%s prefix 0: %s", label.c_str(), state_text(ctx).c_str());
    for (size_t n = 1; n <= size; ++n) {
        decisions::count_input();
        std::vector<std::string> steps;
        bool ended = feed(ctx, data + n - 1, 1, &steps);
        std::string said;
        for (const std::string &step : steps) {
            said += step + "; ";
        }
        line("%s prefix %zu: %s%s", label.c_str(), n, said.c_str(), state_text(ctx).c_str());
        if (ended) {
            return; // the downloader reads no further
        }
    }
}

void run_seed(const decisions::Seed &seed) {
    if (seed.bytes.size() < 5) {
        line("%s: shorter than its offset and seed", seed.name.c_str());
        return;
    }
    int32_t offset = static_cast<int32_t>(decisions::read_le32(seed.bytes.data()) & 0x7fffffff);
    uint32_t read_seed = seed.bytes[4] | 0x100u;
    size_t head = 5;
    int32_t known_total = -1;
    if ((seed.bytes[4] & 0x80u) != 0) {
        if (seed.bytes.size() < 9) {
            line("%s: shorter than its earlier total", seed.name.c_str());
            return;
        }
        known_total =
            static_cast<int32_t>(decisions::read_le32(seed.bytes.data() + 5) & 0x7fffffff);
        head = 9;
    }
    const uint8_t *response = seed.bytes.data() + head;
    size_t size = seed.bytes.size() - head;
    run_whole(seed.name + " offset=" + std::to_string(offset), offset, known_total, read_seed,
              response, size);
    run_prefixes(seed.name, offset, known_total, response, size);
}

// A number as a resume offset: itself when it fits, else the largest one.
int32_t as_offset(bool fits, uint64_t value) {
    return fits && value <= INT32_MAX ? static_cast<int32_t>(value) : INT32_MAX;
}

void run_text(const std::string &label, int32_t offset, const std::string &response) {
    run_whole(label + " offset=" + std::to_string(offset), offset, -1, 0,
              reinterpret_cast<const uint8_t *>(response.data()), response.size());
}

void run_edges() {
    const std::string partial = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes ";
    const std::string end = "\r\n\r\nbody";
    for (const decisions::EdgeNumber &number : decisions::edge_numbers()) {
        const std::string &e = number.text;
        const std::string before = decisions::add_decimal(e, -1);
        const std::string label = "edge " + e;
        for (int32_t offset : {0, 2}) {
            run_text(label + " length", offset, "HTTP/1.1 200 OK\r\nContent-Length: " + e + end);
        }
        run_text(label + " length 0-led", 0, "HTTP/1.1 200 OK\r\nContent-Length: 0" + e + end);
        run_text(label + " whole range", 0, partial + "0-" + before + "/" + e + end);
        run_text(label + " last byte",
                 as_offset(number.fits_u64 && number.value > 0, number.value - 1),
                 partial + before + "-" + before + "/" + e + end);
        run_text(label + " range after", 0,
                 partial + e + "-" + decisions::add_decimal(e, 1) + "/" +
                     decisions::add_decimal(e, 2) + end);
        run_text(label + " unknown total", 0, partial + "0-" + before + "/*" + end);
        run_text(label + " unsatisfiable", as_offset(number.fits_u64, number.value),
                 "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" + e + end);
    }
}

} // namespace http_response_decisions
using namespace http_response_decisions;

int main(int argc, char **argv) {
    for (const decisions::Seed &seed : decisions::read_seeds(argc, argv)) {
        run_seed(seed);
    }
    run_edges();
    return decisions::finish();
}
