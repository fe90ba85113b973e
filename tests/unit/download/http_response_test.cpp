// The response step alone: the server's reply as data, where it is split, the bytes already
// on storage, and what lands in the file. No platform, no clock.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "download/http_response.h"

namespace http_response_test {

// Feeds canned server replies to http_response_step and checks the verdict, the reason and the
// bytes that end up in the file. play stands in for the transfer: it cuts a reply into chunks,
// calls the step until each chunk is used up or the response ends, and applies what each step says
// to a string that serves as the file. The response record and the download context carry the
// state from one call to the next, and http_response_begin has to run before the first step. Most
// tests are tables whose rows go through play and are compared with the Outcome it returns.
const std::string kFile = "0123456789"; // the whole remote file in these cases

// What a response did to a file that held the first offset bytes of kFile.
struct Outcome {
    std::string verdict; // "append", "from_zero", "whole", "refuse", "refuse_and_empty",
                         // "fail" (a step said FAIL), or "open" (headers never ended)
    HttpReason reason = HTTP_REASON_NONE;
    std::string file; // the file afterwards (a refusal that empties leaves "")
    std::string text; // a refusal's own text
    bool complete = false;
    bool done = false; // the response delivered all it carries (complete or not)
    int32_t status = 0;
    int32_t total = 0;
    std::vector<std::string> lines; // the header lines reported, status line first
};

const char *verdict_name(HttpVerdict verdict) {
    switch (verdict) {
    case HTTP_VERDICT_APPEND:
        return "append";
    case HTTP_VERDICT_FROM_ZERO:
        return "from_zero";
    case HTTP_VERDICT_WHOLE:
        return "whole";
    case HTTP_VERDICT_REFUSE:
        return "refuse";
    case HTTP_VERDICT_REFUSE_AND_EMPTY:
        return "refuse_and_empty";
    case HTTP_VERDICT_UNCONFIRMED:
        return "unconfirmed";
    default:
        return "?";
    }
}

std::string refusal_text(const HttpResponse &r, const DownloadContext &ctx, HttpReason reason) {
    char text[HTTP_DETAIL_SIZE];
    uint32_t len = http_refusal_text(&r, &ctx, reason, text, sizeof text);
    EXPECT_EQ(text[len], '\0');
    return text;
}

// Plays response in pieces cut at the given positions, the way the transfer does: a BODY step
// is appended to the file, the file is emptied when the verdict says so. known_total is the
// total an earlier response of the same download gave (-1: none).
Outcome play(const std::string &response, int32_t offset, std::vector<size_t> cuts = {},
             int32_t known_total = -1) {
    static HttpResponse r; // large; kept off the stack
    DownloadContext ctx{};
    ctx.done_size = offset;
    ctx.http_status = 999; // a value left from an earlier response must not count
    Outcome out;
    out.file = kFile.substr(0, static_cast<size_t>(offset));
    out.verdict = "open";
    http_response_begin(&r, &ctx);
    r.known_total = known_total;
    cuts.push_back(response.size());
    size_t from = 0;
    bool ended = false;
    for (size_t cut : cuts) {
        const auto *data = reinterpret_cast<const uint8_t *>(response.data()) + from;
        uint32_t len = static_cast<uint32_t>(cut - from);
        from = cut;
        uint32_t pos = 0;
        bool chunk_done = false;
        while (!ended && !chunk_done) {
            HttpStep step = http_response_step(&r, &ctx, data + pos, len - pos);
            EXPECT_LE(step.used, len - pos);
            pos += step.used;
            switch (step.kind) {
            case HTTP_STEP_LINE:
                out.lines.emplace_back(reinterpret_cast<const char *>(step.data), step.len);
                break;
            case HTTP_STEP_HEADERS:
                out.verdict = verdict_name(step.verdict);
                out.reason = step.reason;
                out.text = refusal_text(r, ctx, step.reason);
                if (step.verdict == HTTP_VERDICT_FROM_ZERO) {
                    out.file.clear();
                    ctx.done_size = 0;
                } else if (step.verdict == HTTP_VERDICT_WHOLE) {
                    out.complete = true;
                    out.done = true;
                    ended = true;
                } else if (step.verdict != HTTP_VERDICT_APPEND) {
                    if (step.verdict == HTTP_VERDICT_REFUSE_AND_EMPTY) {
                        out.file.clear();
                    }
                    ended = true;
                }
                break;
            case HTTP_STEP_BODY:
                EXPECT_EQ(pos, len) << "a body step takes the whole chunk";
                out.file.append(reinterpret_cast<const char *>(step.data), step.len);
                ctx.done_size += static_cast<int32_t>(step.len);
                out.complete = http_response_complete(&r, &ctx) != 0;
                out.done = http_response_done(&r, &ctx) != 0;
                EXPECT_TRUE(out.done || !out.complete) << "a complete file ends the response";
                ended = out.done;
                chunk_done = true;
                break;
            case HTTP_STEP_FAIL:
                out.verdict = "fail";
                out.reason = step.reason;
                out.text = refusal_text(r, ctx, step.reason);
                ended = true;
                break;
            default:
                EXPECT_EQ(pos, len);
                chunk_done = true;
                break;
            }
        }
    }
    out.status = ctx.http_status;
    out.total = ctx.total_size;
    return out;
}

// The body runs from first to the end of kFile whatever the header says. With "bytes 4-7/10" the
// bytes 8 and 9 therefore follow the declared range and must not be stored. An empty range_header
// leaves the field out.
std::string partial(int first, const std::string &range_header) {
    std::string head = "HTTP/1.1 206 Partial Content\r\n";
    if (!range_header.empty()) {
        head += "Content-Range: " + range_header + "\r\n";
    }
    return head + "\r\n" + kFile.substr(static_cast<size_t>(first));
}

// Each header passed in must bring its own CR LF. The body is ten bytes long even when the headers
// declare another length.
std::string whole(const std::string &headers) {
    return "HTTP/1.1 200 OK\r\n" + headers + "\r\n" + kFile;
}

struct ResumeCase {
    const char *name;
    int32_t offset;
    std::string response;
    const char *verdict;
    HttpReason reason;
    std::string file; // afterwards
    bool complete;
    // Takes its default from complete, which must stay declared before it. Only the rows where a
    // response ends short of the whole file give it a value of their own.
    bool done = complete; // the response ended with all it carries on storage
};

// Resume: offset asked for x status x Content-Range.
TEST(HttpResponse, ResumeTruthTable) {
    const ResumeCase cases[] = {
        {"206 from 0", 0, partial(0, "bytes 0-9/10"), "append", HTTP_REASON_NONE, kFile, true},
        {"206 at the offset", 4, partial(4, "bytes 4-9/10"), "append", HTTP_REASON_NONE, kFile,
         true},
        {"206 from 0 for offset 4: head skipped", 4, partial(0, "bytes 0-9/10"), "append",
         HTTP_REASON_NONE, kFile, true},
        {"206 from 2 for offset 4", 4, partial(2, "bytes 2-9/10"), "append", HTTP_REASON_NONE,
         kFile, true},
        {"206 whole file already stored", 10, partial(0, "bytes 0-9/10"), "append",
         HTTP_REASON_NONE, kFile, true},
        {"206 after the offset", 4, partial(6, "bytes 6-9/10"), "refuse_and_empty",
         HTTP_REASON_RANGE_AFTER, "", false},
        {"206 one byte after the offset", 4, partial(5, "bytes 5-9/10"), "refuse_and_empty",
         HTTP_REASON_RANGE_AFTER, "", false},
        {"206 without Content-Range: the bytes stay", 4, partial(4, ""), "refuse",
         HTTP_REASON_NO_RANGE, "0123", false},
        {"206 with an unknown total", 4, partial(4, "bytes 4-9/*"), "refuse", HTTP_REASON_NO_RANGE,
         "0123", false},
        {"206 without a slash", 4, partial(4, "bytes 4-9"), "refuse", HTTP_REASON_NO_RANGE, "0123",
         false},
        {"206 whose range passes its total", 4, partial(4, "bytes 4-10/10"), "refuse",
         HTTP_REASON_NO_RANGE, "0123", false},
        // A server may send less than the rest: taken as far as it goes.
        {"206 stopping short of the end", 4, partial(4, "bytes 4-7/10"), "append", HTTP_REASON_NONE,
         "01234567", false, true},
        {"206 from before the offset, stopping short", 4, partial(2, "bytes 2-7/10"), "append",
         HTTP_REASON_NONE, "01234567", false, true},
        {"206 ending where the bytes on storage end", 4, partial(0, "bytes 0-3/10"), "append",
         HTTP_REASON_NONE, "0123", false, true},
        {"206 ending before the offset", 5, partial(0, "bytes 0-3/10"), "refuse",
         HTTP_REASON_RANGE_BEFORE, "01234", false},
        {"206 with more on storage than the file", 12, partial(0, "bytes 0-9/10"),
         "refuse_and_empty", HTTP_REASON_RANGE_BEYOND, "", false},
        {"200 from 0", 0, whole("Content-Length: 10\r\n"), "append", HTTP_REASON_NONE, kFile, true},
        {"200 for offset 4: range ignored, rewritten", 4, whole("Content-Length: 10\r\n"),
         "from_zero", HTTP_REASON_NONE, kFile, true},
        {"200 without a length", 0, whole(""), "refuse", HTTP_REASON_CLOSE_DELIMITED, "", false},
        {"416 for a whole file", 10,
         "HTTP/1.1 416 Range Not Satisfiable\r\n"
         "Content-Range: bytes */10\r\n\r\n",
         "whole", HTTP_REASON_NONE, kFile, true},
        {"416 with another length", 4,
         "HTTP/1.1 416 Range Not Satisfiable\r\n"
         "Content-Range: bytes */10\r\n\r\n",
         "refuse_and_empty", HTTP_REASON_UNSATISFIABLE, "", false},
        // Without a size the bytes on storage may be the whole file: only their reader can tell.
        {"416 without Content-Range", 10, "HTTP/1.1 416 Range Not Satisfiable\r\n\r\n",
         "unconfirmed", HTTP_REASON_NONE, kFile, false},
        {"416 with a range that says nothing", 4,
         "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */x\r\n\r\n", "unconfirmed",
         HTTP_REASON_NONE, "0123", false},
        {"416 without Content-Range for nothing on storage", 0,
         "HTTP/1.1 416 Range Not Satisfiable\r\n\r\n", "refuse_and_empty",
         HTTP_REASON_UNSATISFIABLE, "", false},
        {"404", 4, "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found", "refuse",
         HTTP_REASON_STATUS, "0123", false},
        {"302", 0, "HTTP/1.1 302 Found\r\nLocation: http://elsewhere/\r\n\r\n", "refuse",
         HTTP_REASON_REDIRECT, "", false},
        {"500", 4, "HTTP/1.1 500 Internal Server Error\r\n\r\n", "refuse", HTTP_REASON_STATUS,
         "0123", false},
        {"206 chunked", 0,
         "HTTP/1.1 206 Partial Content\r\nTransfer-Encoding: chunked\r\n"
         "Content-Range: bytes 0-9/10\r\n\r\na\r\n0123456789\r\n0\r\n\r\n",
         "refuse", HTTP_REASON_CHUNKED, "", false},
        {"200 with identity coding", 0,
         whole("Transfer-Encoding: identity\r\nContent-Length: 10\r\n"), "append", HTTP_REASON_NONE,
         kFile, true},
    };
    for (const ResumeCase &c : cases) {
        Outcome out = play(c.response, c.offset);
        EXPECT_EQ(out.verdict, c.verdict) << c.name;
        EXPECT_EQ(out.reason, c.reason) << c.name << ": " << http_reason_text(out.reason);
        EXPECT_EQ(out.file, c.file) << c.name;
        EXPECT_EQ(out.complete, c.complete) << c.name;
        EXPECT_EQ(out.done, c.done) << c.name;
    }
}

struct TotalCase {
    const char *name;
    int32_t offset;
    // Passed to play as known_total, where -1 would mean that no earlier response gave one.
    int32_t known; // the total an earlier response of the download gave
    std::string response;
    const char *verdict;
    HttpReason reason;
};

// Bytes on storage from a file of another size are of another file: the download starts over.
TEST(HttpResponse, ATotalOtherThanTheDownloadsEarlierOneEmptiesTheFile) {
    // The total matters only where stored bytes would be kept: at offset 0, or when a 200 rewrites
    // the file, a new total is accepted. In the last row, four stored bytes and a length of 4
    // would count as a whole file, had the download not been known to have 10.
    const TotalCase cases[] = {
        {"206, same total", 4, 10, partial(4, "bytes 4-9/10"), "append", HTTP_REASON_NONE},
        {"206, another total", 4, 12, partial(4, "bytes 4-9/10"), "refuse_and_empty",
         HTTP_REASON_TOTAL_CHANGED},
        {"206 from 0, nothing on storage to mix", 0, 12, partial(0, "bytes 0-9/10"), "append",
         HTTP_REASON_NONE},
        {"200 rewrites the file anyway", 4, 12, whole("Content-Length: 10\r\n"), "from_zero",
         HTTP_REASON_NONE},
        {"416 for bytes of another file", 4, 10,
         "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */4\r\n\r\n",
         "refuse_and_empty", HTTP_REASON_TOTAL_CHANGED},
    };
    for (const TotalCase &c : cases) {
        Outcome out = play(c.response, c.offset, {}, c.known);
        EXPECT_EQ(out.verdict, c.verdict) << c.name;
        EXPECT_EQ(out.reason, c.reason) << c.name << ": " << http_reason_text(out.reason);
    }
}

struct LengthCase {
    const char *name;
    std::string headers;
    int32_t total; // 0: refused
    HttpReason reason = HTTP_REASON_NONE;
};

TEST(HttpResponse, LengthHeadersMatchWithoutCaseAndSkipWhiteSpace) {
    const LengthCase cases[] = {
        {"no space, lower case", "content-length:10\r\n", 10},
        {"capitals, tabs and trailing space", "CONTENT-LENGTH: \t10 \t\r\n", 10},
        {"negative", "Content-Length: -10\r\n", 0, HTTP_REASON_NO_LENGTH},
        {"not a number", "Content-Length: ten\r\n", 0, HTTP_REASON_NO_LENGTH},
        {"trailing garbage", "Content-Length: 10x\r\n", 0, HTTP_REASON_NO_LENGTH},
        {"empty", "Content-Length:\r\n", 0, HTTP_REASON_NO_LENGTH},
        {"beyond 31 bits", "Content-Length: 2147483648\r\n", 0, HTTP_REASON_NO_LENGTH},
        {"largest 31-bit length", "Content-Length: 2147483647\r\n", 2147483647},
        {"space before the colon", "Content-Length : 10\r\n", 0, HTTP_REASON_CLOSE_DELIMITED},
        {"two that agree", "Content-Length: 10\r\ncontent-length:10\r\n", 10},
        {"a list of one length", "Content-Length: 10, 10,10\r\n", 10},
        {"a list with an empty item", "Content-Length: 10,\r\n", 0, HTTP_REASON_NO_LENGTH},
    };
    for (const LengthCase &c : cases) {
        Outcome out = play(whole(c.headers), 0);
        EXPECT_EQ(out.total, c.total) << c.name;
        EXPECT_EQ(out.verdict, c.reason == HTTP_REASON_NONE ? "append" : "refuse") << c.name;
        EXPECT_EQ(out.reason, c.reason) << c.name << ": " << http_reason_text(out.reason);
    }
}

struct AmbiguousCase {
    const char *name;
    std::string response;
    HttpReason reason;
};

// Headers that say two things, or a line continued on the next, are refused whole: nothing is
// written, whichever reading the server meant.
TEST(HttpResponse, AmbiguousHeadersAreRefusedAndWriteNothing) {
    const std::string range = "Content-Range: bytes 4-9/10\r\n";
    const std::string head = "HTTP/1.1 206 Partial Content\r\n";
    // A field that can't be used still counts as a reading, so a good one after it disagrees and
    // doesn't replace it. Differing lengths are refused on a 206 too, although the total there
    // comes from Content-Range.
    const AmbiguousCase cases[] = {
        {"two lengths that differ", whole("Content-Length: 10\r\nContent-Length: 99\r\n"),
         HTTP_REASON_LENGTHS_DISAGREE},
        {"an unusable length, then a usable one",
         whole("Content-Length: x\r\nContent-Length: 10\r\n"), HTTP_REASON_LENGTHS_DISAGREE},
        {"a list of two lengths", whole("Content-Length: 10, 11\r\n"),
         HTTP_REASON_LENGTHS_DISAGREE},
        {"two lengths on a 206", head + range + "Content-Length: 6\r\nContent-Length: 7\r\n\r\n",
         HTTP_REASON_LENGTHS_DISAGREE},
        {"two ranges that differ", head + range + "Content-Range: bytes 4-8/10\r\n\r\n",
         HTTP_REASON_RANGES_DISAGREE},
        {"two totals that differ", head + range + "Content-Range: bytes 4-9/11\r\n\r\n",
         HTTP_REASON_RANGES_DISAGREE},
        {"an unusable range, then a usable one",
         head + "Content-Range: bytes 4-9\r\n" + range + "\r\n", HTTP_REASON_RANGES_DISAGREE},
        {"a length folded onto the next line", whole("Content-Length: 1000\r\n 000\r\n"),
         HTTP_REASON_FOLDED},
        {"a folded line with a tab", head + range + "X-Note: a\r\n\tb\r\n\r\n", HTTP_REASON_FOLDED},
        {"white space before the first header", head + " " + range + "\r\n", HTTP_REASON_FOLDED},
    };
    for (const AmbiguousCase &c : cases) {
        // Supplies the body for the rows built from head. Rows built by whole already have one and
        // just get more bytes after it, which must not reach the file either.
        Outcome out = play(c.response + kFile.substr(4), 4);
        EXPECT_EQ(out.verdict, "refuse") << c.name;
        EXPECT_EQ(out.reason, c.reason) << c.name << ": " << http_reason_text(out.reason);
        EXPECT_EQ(out.file, "0123") << c.name;
    }
    // The same field twice with the same value says one thing.
    Outcome same = play(head + range + range + "\r\n" + kFile.substr(4), 4);
    EXPECT_EQ(same.verdict, "append");
    EXPECT_EQ(same.file, kFile);
}

struct NamedRefusalCase {
    const char *name;
    int32_t offset;
    std::string response;
    HttpReason reason;
    std::string text; // what the log line, the outcome line and the summary say
};

// Every refusal names what the server did, with the values it sent; nothing is written.
TEST(HttpResponse, EveryRefusalNamesTheServersAct) {
    const std::string range = "Content-Range: bytes 4-9/10\r\n";
    const std::string head = "HTTP/1.1 206 Partial Content\r\n";
    const NamedRefusalCase cases[] = {
        {"chunked", 0, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", HTTP_REASON_CHUNKED,
         "chunked transfer coding"},
        {"chunked after another coding", 0,
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, Chunked\r\n\r\n", HTTP_REASON_CHUNKED,
         "chunked transfer coding"},
        {"another transfer coding", 0,
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\nContent-Length: 10\r\n\r\n",
         HTTP_REASON_CODING, "Transfer-Encoding: gzip"},
        {"HTTP/1.0 without a length", 0, "HTTP/1.0 200 OK\r\nServer: old\r\n\r\n" + kFile,
         HTTP_REASON_CLOSE_DELIMITED, "no length (HTTP/1.0 close-delimited body)"},
        {"HTTP/1.1 without a length", 0, "HTTP/1.1 200 OK\r\n\r\n" + kFile,
         HTTP_REASON_CLOSE_DELIMITED, "no length (HTTP/1.1 close-delimited body)"},
        {"a length that is none", 0, whole("Content-Length: ten\r\n"), HTTP_REASON_NO_LENGTH,
         "a 200 without a usable Content-Length"},
        {"two lengths", 0, whole("Content-Length: 1000\r\nContent-Length: 262144\r\n"),
         HTTP_REASON_LENGTHS_DISAGREE, "two Content-Length values (1000 and 262144)"},
        {"two lengths in one list", 0, whole("Content-Length: 10, 11\r\n"),
         HTTP_REASON_LENGTHS_DISAGREE, "two Content-Length values (10 and 11)"},
        {"a length, then none", 0, whole("Content-Length: 10\r\nContent-Length: x\r\n"),
         HTTP_REASON_LENGTHS_DISAGREE,
         "two Content-Length values (10 and one that is not a length)"},
        {"a folded line", 0, whole("Content-Length: 1000\r\n 000\r\n"), HTTP_REASON_FOLDED,
         "a folded header line"},
        {"a length line over 2048 bytes", 0,
         whole("Content-Length: 10" + std::string(3000, ' ') + "\r\n"), HTTP_REASON_LINE_TOO_LONG,
         "a header line over 2048 bytes"},
        {"gzip", 0, whole("Content-Encoding: gzip\r\nContent-Length: 10\r\n"),
         HTTP_REASON_CONTENT_CODING, "Content-Encoding: gzip"},
        {"a coding named with a line end", 4,
         head + range + "Content-Encoding: x\x1b[1m\r\n\r\n" + kFile.substr(4),
         HTTP_REASON_CONTENT_CODING, "Content-Encoding: x\\x1b[1m"},
        {"a redirect", 0, "HTTP/1.1 301 Moved Permanently\r\nLocation: http://other/path\r\n\r\n",
         HTTP_REASON_REDIRECT, "HTTP 301 to http://other/path (redirects are not followed)"},
        {"a redirect with a long Location", 0,
         "HTTP/1.1 302 Found\r\nLocation: http://other/" + std::string(300, 'p') + "\r\n\r\n",
         HTTP_REASON_REDIRECT,
         "HTTP 302 to http://other/" + std::string(HTTP_LOCATION_SIZE - 1 - 13 - 3, 'p') +
             "... (redirects are not followed)"},
        {"not modified", 0, "HTTP/1.1 304 Not Modified\r\n\r\n", HTTP_REASON_STATUS, "HTTP 304"},
        {"not found", 4, "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found",
         HTTP_REASON_STATUS, "HTTP 404"},
        {"a range after the offset", 4, partial(6, "bytes 6-9/10"), HTTP_REASON_RANGE_AFTER,
         "a 206 that starts after the offset asked for (bytes 6-9/10 for 4 on storage)"},
        {"a 416 for another size", 4,
         "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */10\r\n\r\n",
         HTTP_REASON_UNSATISFIABLE,
         "a 416 whose length is not the bytes on storage (a 416 for 10 bytes, 4 on storage)"},
        {"no status line", 0, "ICY 200 OK\r\n\r\n", HTTP_REASON_NO_STATUS, "no valid status line"},
    };
    for (const NamedRefusalCase &c : cases) {
        Outcome out = play(c.response, c.offset);
        EXPECT_NE(out.verdict, "append") << c.name;
        EXPECT_EQ(out.reason, c.reason) << c.name << ": " << http_reason_text(out.reason);
        EXPECT_EQ(out.text, c.text) << c.name;
        EXPECT_EQ(out.file, out.verdict == "refuse_and_empty" ? "" : kFile.substr(0, c.offset))
            << c.name;
    }
    Outcome endless = play("HTTP/1.1 200 OK\r\n" + std::string(HTTP_HEADERS_MAX, 'x'), 0);
    EXPECT_EQ(endless.text, "response headers over 16384 bytes");
}

// Header lines may end in LF alone, as other clients take them; a CR before the LF is not part
// of the line, a CR anywhere else is.
TEST(HttpResponse, LinesEndedByLineFeedAloneAreTaken) {
    Outcome bare =
        play("HTTP/1.1 206 Partial Content\nContent-Range: bytes 4-9/10\n\n" + kFile.substr(4), 4);
    EXPECT_EQ(bare.verdict, "append");
    EXPECT_EQ(bare.file, kFile);
    EXPECT_TRUE(bare.complete);
    EXPECT_EQ(bare.lines, (std::vector<std::string>{"HTTP/1.1 206 Partial Content",
                                                    "Content-Range: bytes 4-9/10"}));
    Outcome mixed = play("HTTP/1.1 200 OK\r\nContent-Length: 10\n\r\n" + kFile, 0);
    EXPECT_EQ(mixed.file, kFile);
    for (size_t cut = 1; cut < 30; ++cut) {
        Outcome split = play("HTTP/1.1 200 OK\nContent-Length: 10\r\n\n" + kFile, 0, {cut});
        EXPECT_EQ(split.file, kFile) << "cut at " << cut;
    }
}

TEST(HttpResponse, On206TheTotalComesFromContentRangeInEitherOrder) {
    // On a 206 Content-Length is the size of the part, here 6, not of the file. Taken as the
    // total, it would end the download at byte 6 of 10. The last row has no length at all and
    // spells the unit in capitals.
    for (const char *headers : {"Content-Length: 6\r\nContent-Range: bytes 4-9/10\r\n",
                                "Content-Range: bytes 4-9/10\r\nContent-Length: 6\r\n",
                                "content-range:BYTES 4-9/10\r\n"}) {
        std::string response =
            "HTTP/1.1 206 Partial Content\r\n" + std::string(headers) + "\r\n" + kFile.substr(4);
        Outcome out = play(response, 4);
        EXPECT_EQ(out.total, 10) << headers;
        EXPECT_EQ(out.file, kFile) << headers;
        EXPECT_TRUE(out.complete) << headers;
    }
}

struct StatusCase {
    std::string line;
    int32_t status; // 0: no valid status line
};

TEST(HttpResponse, StatusLines) {
    // A valid line has one digit after "HTTP/1.", a single space, three digits, and then a space
    // or the end of the line. In the last row the first line is blank, which must count as a bad
    // status line and not as the end of the headers.
    const StatusCase cases[] = {
        {"HTTP/1.1 206 Partial Content", 206},
        {"HTTP/1.0 206", 206},
        {"HTTP/1.1 206OK", 0},
        {"HTTP/1.1", 0},
        {"HTTP/1.1 20", 0},
        {"HTTP/1.1 2060 Partial", 0},
        {"http/1.1 206 Partial Content", 0},
        {"ICY 206 OK", 0},
        {"HTTP/1.1 abc Partial", 0},
        {"HTTP/2 206", 0},
        {"HTTP/garbage 206", 0},
        {"HTTP/1.x 206 Partial", 0},
        {"HTTP/1.10 206 Partial", 0},
        {"HTTP/1.1  206 Partial", 0},
        {"HTTP/1.1\t206 Partial", 0},
        {"HTTP/1.1 206\tPartial", 0},
        {"", 0},
    };
    for (const StatusCase &c : cases) {
        // Everything after the status line is a valid 206 reply, so the status line alone decides
        // the row.
        Outcome out = play(c.line + "\r\nContent-Range: bytes 0-9/10\r\n\r\n" + kFile, 0);
        // play starts http_status at 999, so a 0 here shows that a bad line resets it.
        EXPECT_EQ(out.status, c.status) << c.line;
        EXPECT_EQ(out.verdict, c.status == 206 ? "append" : "refuse") << c.line;
        EXPECT_EQ(out.reason, c.status == 206 ? HTTP_REASON_NONE : HTTP_REASON_NO_STATUS) << c.line;
    }
}

TEST(HttpResponse, OnlyTheFirstLineIsTheStatusLine) {
    // The second line has the form of a status line but is read as a header, so the 404 in it has
    // no effect.
    Outcome out = play("HTTP/1.1 206 Partial Content\r\nHTTP/1.1 404 Not Found\r\n"
                       "Content-Range: bytes 0-9/10\r\n\r\n" +
                           kFile,
                       0);
    EXPECT_EQ(out.status, 206);
    EXPECT_TRUE(out.complete);
}

TEST(HttpResponse, InterimResponsesAreSkippedWithTheirHeaders) {
    // The interim response has a Content-Range of its own. If it were kept, it would disagree with
    // the real one, and the 206 would be refused.
    Outcome hints = play("HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\n"
                         "Content-Range: bytes 0-0/1\r\n\r\n" +
                             partial(4, "bytes 4-9/10"),
                         4);
    EXPECT_EQ(hints.status, 206);
    EXPECT_EQ(hints.file, kFile);
    EXPECT_TRUE(hints.complete);
    // Three lines from the 103 and two from the 206; the blank lines are not reported.
    EXPECT_EQ(hints.lines.size(), 5u); // every line is still reported, for the log

    Outcome twice = play("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 100 Continue\r\n\r\n" +
                             whole("Content-Length: 10\r\n"),
                         0);
    EXPECT_EQ(twice.file, kFile);

    // 101 is not skipped like the other interim responses: no ordinary response follows it here,
    // so it is judged as the final status and refused.
    Outcome switching = play("HTTP/1.1 101 Switching Protocols\r\n\r\n" + kFile, 0);
    EXPECT_EQ(switching.verdict, "refuse");
    EXPECT_EQ(switching.reason, HTTP_REASON_STATUS);
}

TEST(HttpResponse, EverySplitGivesTheSameResult) {
    const std::string response = "HTTP/1.1 206 Partial Content\r\nServer: test\r\n"
                                 "Content-Range: bytes 3-9/10\r\nContent-Length: 7\r\n\r\n" +
                                 kFile.substr(3);
    // Two pieces, with the cut at each inner position in turn: within a header name or number,
    // between CR and LF, and within the body.
    for (size_t cut = 1; cut < response.size(); ++cut) {
        Outcome out = play(response, 3, {cut});
        EXPECT_EQ(out.file, kFile) << "cut at " << cut;
        EXPECT_TRUE(out.complete) << "cut at " << cut;
        // An ASSERT, because the next line indexes into the list. The four lines are the status
        // and three headers.
        ASSERT_EQ(out.lines.size(), 4u) << "cut at " << cut;
        EXPECT_EQ(out.lines[2], "Content-Range: bytes 3-9/10");
    }
    // One-byte chunks make the record carry its state across every call, which a single cut can't
    // show.
    std::vector<size_t> every_byte;
    for (size_t i = 1; i < response.size(); ++i) {
        every_byte.push_back(i);
    }
    Outcome bytewise = play(response, 3, every_byte);
    EXPECT_EQ(bytewise.file, kFile);
    EXPECT_TRUE(bytewise.complete);
}

TEST(HttpResponse, NothingIsWrittenPastTheDeclaredTotal) {
    // Eighteen bytes follow the headers, but only the declared four may be stored.
    Outcome out = play(whole("Content-Length: 4\r\n") + "and more", 0);
    EXPECT_EQ(out.file, "0123");
    EXPECT_TRUE(out.complete);
    // The status line takes 30 bytes, so both cuts fall inside the Content-Range line. The last
    // piece brings the end of the headers, the body and the surplus together.
    Outcome ranged = play(partial(2, "bytes 2-9/10") + "trailing bytes", 2, {40, 45});
    EXPECT_EQ(ranged.file, kFile);
}

TEST(HttpResponse, ABodyThatStopsShortIsNotComplete) {
    Outcome out = play("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n01234", 0);
    EXPECT_EQ(out.file, "01234");
    EXPECT_FALSE(out.complete);
    // The blank line that ends the headers is missing, so no verdict is given even though the
    // length is already known.
    Outcome headers_only = play("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n", 0);
    EXPECT_EQ(headers_only.verdict, "open");
    EXPECT_FALSE(headers_only.complete);
}

TEST(HttpResponse, AnEmptyFileIsCompleteAtOnce) {
    // No bytes follow the headers. play sets complete for an append only on a body step, so the
    // step must return one even with no input left.
    Outcome out = play("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 0);
    EXPECT_EQ(out.verdict, "append");
    EXPECT_TRUE(out.complete);
    EXPECT_EQ(out.file, "");
}

TEST(HttpResponse, ALongLineIsCutInsideItsBufferAndALengthCutSoIsNotTrusted) {
    const std::string junk(5000, 'a');
    Outcome skipped = play(whole("X-Junk: " + junk + "\r\nContent-Length: 10\r\n"), 0);
    EXPECT_EQ(skipped.file, kFile);
    ASSERT_EQ(skipped.lines.size(), 3u);
    EXPECT_EQ(skipped.lines[1].size(), HTTP_LINE_BUFFER_SIZE - 1u);

    Outcome padded = play(whole("Content-Length: 10" + std::string(3000, ' ') + "\r\n"), 0);
    EXPECT_EQ(padded.verdict, "refuse");
    EXPECT_EQ(padded.reason, HTTP_REASON_LINE_TOO_LONG);

    Outcome digits = play(whole("Content-Length: " + std::string(3000, '1') + "\r\n"), 0);
    EXPECT_EQ(digits.reason, HTTP_REASON_LINE_TOO_LONG);

    Outcome coding =
        play("HTTP/1.1 206 Partial Content\r\nTransfer-Encoding: identity" +
                 std::string(3000, ' ') + "x\r\nContent-Range: bytes 0-9/10\r\n\r\n" + kFile,
             0);
    EXPECT_EQ(coding.reason, HTTP_REASON_LINE_TOO_LONG);

    // A line of exactly the buffer's size, its CR LF included, is whole.
    std::string exact = "Content-Length: 10";
    exact += std::string(HTTP_LINE_BUFFER_SIZE - 2 - exact.size(), ' ');
    Outcome fits = play(whole(exact + "\r\n"), 0);
    EXPECT_EQ(fits.total, 10);
}

TEST(HttpResponse, AShortLineNeverReadsBytesOfALongerOneBeforeIt) {
    // "Content-Length:" is 15 characters long, and the line before it has a 9 at that position and
    // after. A parser that read past the line's end in a reused buffer would find a number there.
    Outcome out = play(whole("X-Number: " + std::string(100, '9') + "\r\nContent-Length:\r\n"), 0);
    EXPECT_EQ(out.reason, HTTP_REASON_NO_LENGTH);
    EXPECT_EQ(out.lines.back(), "Content-Length:");
}

TEST(HttpResponse, ACarriageReturnInsideALineIsText) {
    Outcome out = play(whole("X-Odd: a\rb\r\r\nContent-Length: 10\r\n"), 0);
    ASSERT_EQ(out.lines.size(), 3u);
    // Of the three carriage returns only the one directly before the LF belongs to the line end;
    // the other two stay in the text.
    EXPECT_EQ(out.lines[1], "X-Odd: a\rb\r");
    EXPECT_EQ(out.file, kFile);
}

TEST(HttpResponse, EndlessHeadersFail) {
    std::string response = "HTTP/1.1 200 OK\r\n";
    // Adds lines of 1010 bytes until the limit is passed, with no blank line to end the headers.
    while (response.size() <= HTTP_HEADERS_MAX) {
        response += "X-More: " + std::string(1000, 'm') + "\r\n";
    }
    Outcome out = play(response, 0);
    EXPECT_EQ(out.verdict, "fail");
    EXPECT_EQ(out.reason, HTTP_REASON_HEADERS_TOO_LONG);

    // There is no line end at all here, so the limit has to count bytes as they come in, not
    // finished lines.
    Outcome garbage = play(std::string(HTTP_HEADERS_MAX + 10, '\x01'), 0);
    EXPECT_EQ(garbage.verdict, "fail");
}

TEST(HttpResponse, BeginClearsTheRecordsPerConnectionFields) {
    static HttpResponse r;
    DownloadContext ctx{};
    // done_size and received_bytes belong to the download as a whole and must outlast a new
    // connection; the three fields set between them describe a single response and have to start
    // again from 0.
    ctx.done_size = 7;
    ctx.header_done = 1;
    ctx.line_len = 12;
    ctx.total_size = 99;
    ctx.received_bytes = 5;
    http_response_begin(&r, &ctx);
    EXPECT_EQ(r.offset, 7);
    EXPECT_EQ(ctx.header_done, 0);
    EXPECT_EQ(ctx.line_len, 0);
    EXPECT_EQ(ctx.total_size, 0);
    EXPECT_EQ(ctx.done_size, 7);
    EXPECT_EQ(ctx.received_bytes, 5);
}

} // namespace http_response_test
