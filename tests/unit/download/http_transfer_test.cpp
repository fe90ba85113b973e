// What happens on the open connection, played frame by frame by the scripted peer: the
// request, header lines however they are split, the body, completion, refusals, write
// failures and events that belong to no connection.
#include <gtest/gtest.h>

#include <cstring>

#include "common/launcher_limits.h"
#include "download/http_download.h"
#include "download_fixture.h"

namespace http_transfer_test {

using test::DownloadTest;
using test::kUrl;
using Events = std::vector<DownloadEvent>;
using Lines = std::vector<std::string>;

// The text is exactly 32 bytes, and the literal numbers below depend on that: ranges of 0-31/32, a
// Content-Length of 32, and 24 bytes left after an 8-byte head. Changing its length means changing
// those as well.
const std::string kServed = "the store module, 32 bytes long.";

struct SplitCase {
    const char *name;
    std::vector<std::string> events; // each arrives in its own read event
};

TEST_F(DownloadTest, HeaderLinesSplitAcrossReadsAndEventsAreJoined) {
    // This ends after the second header's CR LF, without the empty line that closes the headers.
    // The cases add that line themselves, so they can cut the stream inside it.
    const std::string headers = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-31/32\r\n";
    const SplitCase cases[] = {
        {"all at once", {headers + "\r\n" + kServed}},
        {"inside the status line",
         {"HTTP/1.1 20", "6 Partial Content\r\nContent-Range: bytes 0-31/32\r\n\r\n" + kServed}},
        {"between CR and LF",
         {"HTTP/1.1 206 Partial Content\r", "\nContent-Range: bytes 0-31/32\r\n\r\n" + kServed}},
        {"inside the empty line", {headers + "\r", "\n" + kServed}},
        {"headers end the read", {headers + "\r\n", kServed.substr(0, 10), kServed.substr(10)}},
    };
    for (const SplitCase &c : cases) {
        seen().clear();
        // A start resumes from bytes already on storage, so the file of the previous case has to
        // go, or this case would ask for a different range than 0-31.
        std::filesystem::remove(folders.card / "mre" / "vesksm.tmp");
        start();
        for (const std::string &piece : c.events) {
            reply(piece);
        }
        EXPECT_EQ(file(), kServed) << c.name;
        EXPECT_EQ(count(DOWNLOAD_HEADER_DONE), 1u) << c.name;
        EXPECT_EQ(count(DOWNLOAD_COMPLETED), 1u) << c.name;
        EXPECT_EQ(g_download_context.http_status, 206) << c.name;
        // These replies carry no Content-Length, so the 32 can come only from the part of
        // Content-Range after the slash.
        EXPECT_EQ(g_download_context.total_size, 32) << c.name;
        // The download state lives in globals that outlast a loop pass, so the case is closed with
        // a reset before the next one counts its events.
        http_download_reset();
    }
}

TEST_F(DownloadTest, HeadersEndingAReadGiveAnEmptyWriteAndProgress) {
    start();
    reply("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-31/32\r\n\r\n");
    // Started, connected, request sent, header done and one progress event make five. The progress
    // at index 4 reports 0 of 32, because the header block ended exactly where the read did and no
    // body byte came with it.
    ASSERT_EQ(seen().size(), 5u);
    EXPECT_EQ(seen()[3].event, DOWNLOAD_HEADER_DONE);
    EXPECT_EQ(seen()[4].event, DOWNLOAD_PROGRESS);
    EXPECT_EQ(seen()[4].done, 0);
    EXPECT_EQ(seen()[4].total, 32);
    reply(kServed);
    EXPECT_EQ(events().back(), DOWNLOAD_COMPLETED);
    // The body adds a second progress event at index 5, now 32 of 32, and the completion follows
    // it.
    EXPECT_EQ(seen()[5].event, DOWNLOAD_PROGRESS);
    EXPECT_EQ(seen()[5].done, 32);
}

TEST_F(DownloadTest, ACompletedDownloadLeavesNothingOpenOrArmed) {
    start();
    // Send and close are both queued before the host runs, so the close is already waiting when
    // the last body byte is handled. It must not turn the completed download into a lost
    // connection.
    peer().send(partial(kServed, 0));
    peer().close(); // queued behind the data that completes the file
    host.settle();
    // Two minutes are twice the 60 s watchdog, so a timer left armed would fire here and add
    // events to the exact list below.
    host.advance(120000);
    EXPECT_EQ(events(), Events({DOWNLOAD_STARTED, DOWNLOAD_CONNECTED, DOWNLOAD_REQUEST_SENT,
                                DOWNLOAD_HEADER_DONE, DOWNLOAD_PROGRESS, DOWNLOAD_COMPLETED}));
    EXPECT_EQ(file(), kServed);
    EXPECT_EQ(live_timers(), 0u);
    EXPECT_EQ(peer().open_connections(), 0u);
    EXPECT_EQ(g_http_retest_apn.http_handle1, -1);
    EXPECT_EQ(g_http_retest_apn.file_handle, -1);
    EXPECT_EQ(host.rt().files.open_count(), 0u);
}

TEST_F(DownloadTest, TheLogShowsEachStepOfADownload) {
    start();
    host.clear_log();
    reply("HTTP/1.1 206 Partial Content\r\nContent-Length: 32\r\n"
          "Content-Range: bytes 0-31/32\r\n\r\n" +
          kServed.substr(0, 12));
    reply(kServed.substr(12));
    // The list is exact, so a new log message on this path breaks the test. The first read brings
    // 12 body bytes and logs 12/32, the second brings the other 20 and logs 32/32.
    EXPECT_EQ(host.messages(),
              Lines({"_tcp_callback_application : VM_TCP_EVT_CAN_READ",
                     "HTTP/1.1 206 Partial Content", "http status codes[206]", "Content-Length: 32",
                     "Content-Range: bytes 0-31/32", "download(206) 12/32",
                     "_tcp_callback_application : VM_TCP_EVT_CAN_READ", "download(206) 32/32"}));
}

TEST_F(DownloadTest, ServerTextIsEscapedAndCutInTheLog) {
    start();
    host.clear_log();
    reply("HTTP/1.1 206 Partial Content\r\nX-Forge: ok\n2026-01-01\t2\tx:1\tforged\x1b[0m\\\r\n"
          "X-Long: " +
          std::string(300, 'L') + "\r\n\r\n");
    Lines log = host.messages();
    ASSERT_GE(log.size(), 6u);
    // A line ends at LF alone too: what follows is a line of its own, escaped like any other.
    EXPECT_EQ(log[3], "X-Forge: ok");
    EXPECT_EQ(log[4], "2026-01-01\\x092\\x09x:1\\x09forged\\x1b[0m\\\\");
    EXPECT_EQ(log[5], "X-Long: " + std::string(HTTP_LOG_TEXT_MAX - 3 - 8, 'L') + "...");
    for (const std::string &line : host.raw_log()) {
        EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
    }
}

// Five reads give 5 * 2048 = 10240, which is not yet more than the limit, so a sixth follows and
// the event stops at 12288 bytes.
TEST_F(DownloadTest, AReadEventStopsOnceItHasReadMoreThan10240Bytes) {
    const std::string served(30000, 'x');
    start();
    reply(partial(served, 0));
    // Per read event: reads of 2048 until the batch passes 10240 (six), the rest later.
    std::vector<int> reads_per_event;
    // The trace is in order of time, so a read is counted for the latest read event before it.
    // Reads traced before the first such event are left out.
    for (const auto &e : host.all_events()) {
        if (e["event"] == "tcp_event" && e["name"] == "VM_TCP_EVT_CAN_READ") {
            reads_per_event.push_back(0);
        } else if (e["event"] == "tcp_read" && !reads_per_event.empty()) {
            ++reads_per_event.back();
        }
    }
    // Two full batches take 24576 bytes, less than the 30000 of body plus headers, so a third
    // event has to bring the rest. This also guards the two indexes below.
    ASSERT_GE(reads_per_event.size(), 3u);
    EXPECT_EQ(reads_per_event[0], 6);
    EXPECT_EQ(reads_per_event[1], 6);
    EXPECT_EQ(file(), served);
    EXPECT_EQ(count(DOWNLOAD_COMPLETED), 1u);
}

struct RefusalCase {
    const char *name;
    std::string before; // on storage at the start
    // The argument is the number of bytes on storage, which is the offset the request asked from.
    // The replies in this table are fixed texts and ignore it.
    std::function<std::string(int32_t offset)> reply;
    std::string after;   // on storage afterwards
    Events tail;         // the last events
    int32_t next_offset; // the next attempt asks for the bytes from here; -1: no next attempt
};

// A refusal writes nothing and waits for the watchdog: no request loop.
TEST_F(DownloadTest, ResponsesThatCannotBeAppendedWriteNothingWhereItDoesNotBelong) {
    const std::string head = kServed.substr(0, 8);
    const RefusalCase cases[] = {
        {"404 with a body",
         head,
         [](int32_t) { return "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found"; },
         head,
         {DOWNLOAD_HEADER_DONE, DOWNLOAD_FAILED},
         8},
        {"redirect",
         head,
         [](int32_t) { return "HTTP/1.1 302 Found\r\nLocation: http://x/\r\n\r\n"; },
         head,
         {DOWNLOAD_HEADER_DONE, DOWNLOAD_FAILED},
         8},
        {"chunked",
         "",
         [](int32_t) {
             return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n20\r\n" + kServed +
                    "\r\n0\r\n\r\n";
         },
         "",
         {DOWNLOAD_HEADER_DONE, DOWNLOAD_FAILED},
         0},
        {"no status line",
         head,
         [](int32_t) { return "garbage\r\n\r\n" + kServed; },
         head,
         {DOWNLOAD_HEADER_DONE, DOWNLOAD_FAILED},
         8},
        {"206 without Content-Range",
         head,
         [](int32_t) {
             return "HTTP/1.1 206 Partial Content\r\nContent-Length: 24\r\n\r\n" +
                    kServed.substr(8);
         },
         head,
         {DOWNLOAD_HEADER_DONE, DOWNLOAD_FAILED},
         8},
        {"a compressed body",
         head,
         [](int32_t offset) {
             return "HTTP/1.1 206 Partial Content\r\nContent-Encoding: gzip\r\n"
                    "Content-Range: bytes " +
                    std::to_string(offset) + "-31/32\r\n\r\n" + kServed.substr(8);
         },
         head,
         {DOWNLOAD_HEADER_DONE, DOWNLOAD_FAILED},
         8},
        {"an HTTP/1.0 body without a length",
         "",
         [](int32_t) { return "HTTP/1.0 200 OK\r\n\r\n" + kServed; },
         "",
         {DOWNLOAD_HEADER_DONE, DOWNLOAD_FAILED},
         0},
        {"a length folded onto the next line",
         "",
         [](int32_t) { return "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n 2\r\n\r\n" + kServed; },
         "",
         {DOWNLOAD_HEADER_DONE, DOWNLOAD_FAILED},
         0},
        {"416 for the whole file",
         kServed,
         [](int32_t) {
             return "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */32\r\n\r\n";
         },
         kServed,
         {DOWNLOAD_HEADER_DONE, DOWNLOAD_COMPLETED},
         -1},
        {"200 to a range request",
         "XXXXXXXX",
         [](int32_t) { return "HTTP/1.1 200 OK\r\nContent-Length: 32\r\n\r\n" + kServed; },
         kServed,
         {DOWNLOAD_PROGRESS, DOWNLOAD_COMPLETED},
         -1},
        {"206 from before the offset",
         head,
         [](int32_t) { return partial(kServed, 4); },
         kServed,
         {DOWNLOAD_PROGRESS, DOWNLOAD_COMPLETED},
         -1},
    };
    for (const RefusalCase &c : cases) {
        seen().clear();
        std::filesystem::remove(folders.card / "mre" / "vesksm.tmp");
        put_file(c.before);
        start();
        reply(c.reply(static_cast<int32_t>(c.before.size())));
        EXPECT_EQ(file(), c.after) << c.name;
        Events all = events();
        ASSERT_GE(all.size(), c.tail.size()) << c.name;
        EXPECT_EQ(Events(all.end() - static_cast<long>(c.tail.size()), all.end()), c.tail)
            << c.name;
        EXPECT_EQ(peer().open_connections(), 0u) << c.name << ": the connection is closed";
        EXPECT_EQ(g_http_retest_apn.file_handle, -1) << c.name;
        host.advance(59999);
        EXPECT_EQ(count(DOWNLOAD_STARTED), 1u) << c.name << ": no request loop";
        host.advance(1);
        if (c.next_offset < 0) {
            EXPECT_EQ(count(DOWNLOAD_STARTED), 1u) << c.name;
            EXPECT_EQ(live_timers(), 0u) << c.name;
        } else {
            EXPECT_EQ(count(DOWNLOAD_STARTED), 2u) << c.name;
            EXPECT_EQ(peer().last().received, request(c.next_offset)) << c.name;
        }
        http_download_reset();
    }
}

struct StaleCase {
    const char *name;
    std::string before;             // on storage at the start
    std::vector<std::string> first; // replies before the one that proves the bytes stale
    // Called with the bytes done at that moment, so a reply can be placed relative to them, for
    // instance one byte past the offset to leave a gap.
    std::function<std::string(int32_t offset)> stale;
};

// A response that proves the bytes on storage stale empties the file and asks for the whole
// file at once; a second one in the same download waits for the watchdog.
TEST_F(DownloadTest, StaleBytesStartAgainFromZeroAtOnceOncePerDownload) {
    const std::string head = kServed.substr(0, 8);
    const StaleCase cases[] = {
        {"206 after the offset",
         head,
         {},
         [](int32_t offset) { return partial(kServed, static_cast<size_t>(offset) + 1); }},
        {"416 with another length",
         head,
         {},
         [](int32_t) {
             return "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */99\r\n\r\n";
         }},
        {"more bytes on storage than the file has",
         kServed + "tail",
         {},
         [](int32_t) { return partial(kServed, 0); }},
        {"a total other than the first response's",
         "",
         {partial(kServed, 0, 8)},
         [](int32_t offset) {
             std::string longer = kServed + "and more";
             return partial(longer, static_cast<size_t>(offset));
         }},
    };
    for (const StaleCase &c : cases) {
        seen().clear();
        host.clear_log();
        std::filesystem::remove(folders.card / "mre" / "vesksm.tmp");
        put_file(c.before);
        start();
        for (const std::string &r : c.first) {
            reply(r);
            close_by_peer();
        }
        size_t connections = peer().connections().size();
        int32_t offset = g_download_context.done_size;
        reply(c.stale(offset));
        EXPECT_EQ(file(), "") << c.name;
        EXPECT_EQ(count(DOWNLOAD_FAILED), 0u) << c.name << ": no network error";
        ASSERT_EQ(peer().connections().size(), connections + 1) << c.name << ": at once";
        EXPECT_EQ(peer().last().received, request(0)) << c.name;
        Lines log = host.messages();
        EXPECT_NE(std::find(log.begin(), log.end(), "downloader starts again from 0"), log.end())
            << c.name;
        EXPECT_EQ(std::count_if(log.begin(), log.end(),
                                [](const std::string &l) {
                                    return l.rfind("downloader refuses the response: ", 0) == 0 &&
                                           l.find("; starts again from 0") != std::string::npos;
                                }),
                  1)
            << c.name;

        // The server contradicts the bytes again.
        reply("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */99\r\n\r\n");
        EXPECT_EQ(count(DOWNLOAD_FAILED), 1u) << c.name;
        // The line says what comes next: the watchdog, not another start from 0.
        EXPECT_EQ(host.messages().back(),
                  "downloader refuses the response: a 416 whose length is not the bytes on "
                  "storage (a 416 for 99 bytes, 0 on storage); the file is emptied, the next "
                  "attempt in 60 s")
            << c.name;
        EXPECT_EQ(peer().connections().size(), connections + 1) << c.name << ": no loop";
        host.advance(60000);
        EXPECT_EQ(peer().connections().size(), connections + 2) << c.name;
        EXPECT_EQ(host.messages().back(), "_tcp_callback_application : VM_TCP_EVT_CONNECTED")
            << c.name;
        log = host.messages();
        EXPECT_NE(std::find(log.begin(), log.end(), "http_restart : a refusal, resumes from 0"),
                  log.end())
            << c.name;
        reply(partial(kServed, 0));
        EXPECT_EQ(file(), kServed) << c.name;
        http_download_reset();
    }
}

// A server may send less than the rest of the file (it caps its ranges): every byte is kept
// and the rest is asked for at once, until the file is whole; the reconnect budget is never
// used up by responses that bring bytes.
TEST_F(DownloadTest, AShortRangeIsKeptAndTheRestAskedForAtOnce) {
    // The rest has to be asked for whether the server closes after its range or keeps the
    // connection open.
    for (bool closes : {false, true}) {
        seen().clear();
        std::filesystem::remove(folders.card / "mre" / "vesksm.tmp");
        size_t before = peer().connections().size();
        start();
        // Steps of 6 bytes start at 0, 6, 12, 18, 24 and 30. The last range is cut to 30-31, which
        // gives six responses and the six connections expected below.
        for (size_t first = 0; first < kServed.size(); first += 6) {
            // The request for this range was already made while the previous pass settled, without
            // the clock being moved.
            ASSERT_EQ(peer().last().received, request(static_cast<int32_t>(first))) << closes;
            size_t last = std::min(first + 5, kServed.size() - 1);
            peer().send("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " +
                        std::to_string(first) + "-" + std::to_string(last) + "/32\r\n\r\n" +
                        kServed.substr(first, last - first + 1));
            if (closes) {
                peer().close();
            }
            host.settle();
            EXPECT_EQ(file(), kServed.substr(0, last + 1)) << closes;
        }
        EXPECT_EQ(count(DOWNLOAD_COMPLETED), 1u) << closes;
        EXPECT_EQ(count(DOWNLOAD_FAILED), 0u) << closes;
        EXPECT_EQ(count(DOWNLOAD_STARTED), 1u) << closes << ": never the watchdog";
        EXPECT_EQ(peer().connections().size() - before, 6u) << closes;
        EXPECT_EQ(live_timers(), 0u) << closes;
        http_download_reset();
    }
}

// Headers trickled a byte at a time would hold an attempt for hours, every byte re-arming the
// data watchdog: a minute after the connect the attempt ends and the next connects at once.
TEST_F(DownloadTest, HeadersNotCompleteWithinAMinuteOfTheConnectEndTheAttempt) {
    start(); // connected at 0
    host.clear_log();
    const std::string status = "HTTP/1.1 206 Partial Content\r\n";
    size_t sent = 0;
    // The loop ends as soon as a second connection appears. A byte every 9 s puts the sixth at 54
    // s, inside the minute, and the seventh at 63 s, past it; the status line is 30 bytes long, so
    // it is still incomplete then.
    for (; sent < status.size() && peer().connections().size() == 1; ++sent) {
        host.advance(9000);
        reply(status.substr(sent, 1));
    }
    EXPECT_EQ(sent, 7u) << "the byte at 63 s ends it";
    ASSERT_EQ(peer().connections().size(), 2u);
    EXPECT_TRUE(peer().connections()[0].shut);
    EXPECT_EQ(peer().last().received, request(0));
    EXPECT_EQ(count(DOWNLOAD_FAILED), 0u);
    // The budget is three reconnects, and this one took one of them, because no body byte arrived
    // on the lost connection.
    EXPECT_EQ(g_http_retest_apn.retry_left, 2) << "a reconnect without progress";
    Lines log = host.messages();
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "downloader: no whole response headers within 60 s of the connect"),
              log.end());
}

struct DripCase {
    const char *name;
    size_t bytes;    // body bytes every period
    uint64_t period; // ms
    bool too_slow;
};

// After the headers, at least 1 KiB of body in every minute; a slower connection ends like a
// lost one, but what it brought is no progress that gives the reconnects back. A slow link
// above the floor is left alone.
TEST_F(DownloadTest, LessThan1KiBOfBodyInAMinuteEndsTheAttempt) {
    const std::string served(100000, 'b');
    const DripCase cases[] = {
        {"a byte every 9 s", 1, 9000, true},
        {"90 bytes every 6 s", 90, 6000, true},
        {"120 bytes every 6 s", 120, 6000, false},
    };
    for (const DripCase &c : cases) {
        seen().clear();
        host.clear_log();
        std::filesystem::remove(folders.card / "mre" / "vesksm.tmp");
        size_t before = peer().connections().size();
        start();
        size_t at = 0;
        reply(partial(served, 0, 10)); // the headers and 10 bytes
        at += 10;
        // Five minutes of the drip, on whichever connection is current.
        for (uint64_t t = 0; t < 300000; t += c.period) {
            host.advance(c.period);
            if (peer().last().shut) {
                break;
            }
            if (g_download_context.header_done == 0) {
                reply(partial(served, at, 0)); // a new connection's headers
            }
            reply(served.substr(at, c.bytes));
            at += c.bytes;
        }
        Lines log = host.messages();
        size_t floors =
            static_cast<size_t>(std::count_if(log.begin(), log.end(), [](const std::string &l) {
                return l.rfind("downloader: the body stalled: ", 0) == 0;
            }));
        if (c.too_slow) {
            EXPECT_EQ(floors, 4u) << c.name << ": three reconnects, then the failure";
            EXPECT_EQ(count(DOWNLOAD_FAILED), 1u) << c.name;
            EXPECT_EQ(peer().connections().size() - before, 4u) << c.name;
            EXPECT_EQ(file()->size(), at) << c.name << ": every byte that came is kept";
        } else {
            EXPECT_EQ(floors, 0u) << c.name;
            EXPECT_EQ(count(DOWNLOAD_FAILED), 0u) << c.name;
            EXPECT_EQ(peer().connections().size() - before, 1u) << c.name;
        }
        http_download_reset();
    }
}

TEST_F(DownloadTest, APartialWriteIsCompletedAtCanWrite) {
    host.rt().profile.faults_write_cap = 7;
    start();
    EXPECT_EQ(peer().last().received, request(0));
    EXPECT_EQ(count(DOWNLOAD_REQUEST_SENT), 1u);
    // Adding 6 before dividing by 7 rounds up, so the count allows for a shorter last piece and
    // for no wasted write.
    EXPECT_EQ(host.events("tcp_write").size(), (request(0).size() + 6) / 7);
    for (const auto &w : host.events("tcp_write")) {
        EXPECT_LE(w["taken"].get<int>(), 7);
    }
}

TEST_F(DownloadTest, AReplyBeforeTheWholeRequestIsSentLeavesTheRestOfTheRequestIntact) {
    // With room for 16 bytes the request cannot leave whole, so the response headers are handled
    // while part of it still waits to be sent.
    peer().set_write_room(16);
    start();
    int32_t handle = peer().last().handle;
    peer().send(handle, "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-31/32\r\n\r\n");
    host.settle();
    EXPECT_EQ(count(DOWNLOAD_HEADER_DONE), 1u);
    EXPECT_EQ(count(DOWNLOAD_REQUEST_SENT), 0u);
    EXPECT_TRUE(peer().last().received.empty());
    EXPECT_EQ(host.events("tcp_write").back()["taken"], 0) << "the socket is full";
    peer().set_write_room(std::nullopt);
    peer().drain(handle);
    host.settle();
    // Comparing the whole request shows whether handling the reply damaged the unsent remainder.
    EXPECT_EQ(peer().last().received, request(0));
    EXPECT_EQ(count(DOWNLOAD_REQUEST_SENT), 1u);
    reply(kServed);
    EXPECT_EQ(file(), kServed);
}

int32_t failing_write(int32_t, const void *, int32_t) {
    return -1;
}

TEST_F(DownloadTest, AFailedRequestWriteFailsTheAttempt) {
    // The replaced operation fails the first write already, so the connection stands but no
    // request-sent event may appear.
    HOST_OP(host.ops(), vm_tcp_write, failing_write);
    start();
    EXPECT_EQ(events(), Events({DOWNLOAD_STARTED, DOWNLOAD_CONNECTED, DOWNLOAD_FAILED}));
    EXPECT_EQ(peer().open_connections(), 0u);
    EXPECT_EQ(host.messages().back(), "downloader fails to send the request");
    host.advance(60000);
    EXPECT_EQ(count(DOWNLOAD_STARTED), 2u);
}

// A URL whose request could not fit is refused at the start, once: no connect, no retry.
TEST_F(DownloadTest, AUrlWhoseRequestCouldNotFitIsRefusedAtTheStart) {
    std::string url = "http://store.example/" + std::string(HTTP_REQUEST_SIZE, 'p') + "?x=1";
    start(url.c_str());
    EXPECT_EQ(events(), Events({DOWNLOAD_STARTED, DOWNLOAD_FAILED}));
    EXPECT_TRUE(peer().connections().empty());
    EXPECT_EQ(host.messages().back().rfind("http_download : a URL longer than a request can "
                                           "carry, nothing is requested: http://store.example/ppp",
                                           0),
              0u)
        << host.messages().back();
    EXPECT_TRUE(seen().back().over);
    EXPECT_EQ(seen().back().cause, DOWNLOAD_CAUSE_BAD_URL);
    EXPECT_EQ(live_timers(), 0u);
}

int32_t (*g_real_open)(const vm_wchar *, uint32_t, uint32_t) = nullptr;
// Refusing just the append mode lets the opening before the connect succeed, so the failure comes
// when the body is to be stored.
int32_t no_append_open(const vm_wchar *path, uint32_t mode, uint32_t binary) {
    return mode == VM_MODE_APPEND ? -1 : g_real_open(path, mode, binary);
}

// Storage is not the network: the download is over, nothing is armed, no request follows.
TEST_F(DownloadTest, ATargetThatDoesNotOpenForTheBodyEndsTheDownloadForStorage) {
    g_real_open = reinterpret_cast<decltype(g_real_open)>(host.ops().find("vm_file_open"));
    HOST_OP(host.ops(), vm_file_open, no_append_open);
    start();
    host.clear_log();
    reply(partial(kServed, 0));
    EXPECT_EQ(events().back(), DOWNLOAD_STORAGE_FAILED);
    EXPECT_EQ(count(DOWNLOAD_FAILED), 0u);
    EXPECT_EQ(count(DOWNLOAD_PROGRESS), 0u);
    EXPECT_EQ(file(), "");
    EXPECT_EQ(peer().open_connections(), 0u);
    Lines log = host.messages();
    EXPECT_NE(std::find(log.begin(), log.end(), "fails to open file E:\\mre\\vesksm.tmp"),
              log.end());
    EXPECT_EQ(live_timers(), 0u);
    // Ten watchdog periods pass without a second connection, which separates a storage failure
    // from a network failure.
    host.advance(600000);
    EXPECT_EQ(peer().connections().size(), 1u);
}

// Opened for writing before the connect: a card that takes no writes costs no request.
TEST_F(DownloadTest, ATargetThatCannotBeWrittenEndsTheStartBeforeAnyConnect) {
    for (bool resume : {true, false}) {
        seen().clear();
        put_file("12345");
        host.rt().profile.storage_read_only_e = true;
        start(kUrl, resume ? 1 : 0);
        EXPECT_EQ(events(), Events({DOWNLOAD_STARTED, DOWNLOAD_STORAGE_FAILED})) << resume;
        EXPECT_TRUE(peer().connections().empty()) << resume;
        // The old bytes survive even when resuming is off, so the failed start did not empty the
        // file.
        EXPECT_EQ(file(), "12345") << resume;
        EXPECT_EQ(live_timers(), 0u) << resume;
        host.rt().profile.storage_read_only_e = false;
        http_download_reset();
    }
}

// The headers give the total: the bytes still missing must fit the drive's free space before
// a byte is written. A whole file written from 0 frees what the old one held.
TEST_F(DownloadTest, ABodyThatCannotFitTheDriveEndsTheDownloadForStorage) {
    struct RoomCase {
        const char *name;
        std::string before;
        int64_t free;
        std::string reply;
        bool fits;
    };
    const std::string head = kServed.substr(0, 12);
    // With 12 bytes stored, a range needs 20 more. A 200 needs all 32 but gives back the 12 it
    // replaces, so its limit is also 20: it fits with 20 free and not with 19.
    const RoomCase cases[] = {
        {"20 missing, 19 free", head, 19, partial(kServed, 12), false},
        {"20 missing, 20 free", head, 20, partial(kServed, 12), true},
        {"a 200 in place of 12 bytes, 20 free", head, 20,
         "HTTP/1.1 200 OK\r\nContent-Length: 32\r\n\r\n" + kServed, true},
        {"a 200 in place of 12 bytes, 19 free", head, 19,
         "HTTP/1.1 200 OK\r\nContent-Length: 32\r\n\r\n" + kServed, false},
    };
    for (const RoomCase &c : cases) {
        seen().clear();
        host.clear_log();
        put_file(c.before);
        host.rt().profile.storage_free_e = c.free;
        start();
        reply(c.reply);
        // A refused body leaves the 12 old bytes in place, also for the 200, so the room is
        // checked before the old content is dropped.
        EXPECT_EQ(file(), c.fits ? kServed : head) << c.name;
        EXPECT_EQ(events().back(), c.fits ? DOWNLOAD_COMPLETED : DOWNLOAD_STORAGE_FAILED) << c.name;
        if (!c.fits) {
            Lines log = host.messages();
            EXPECT_NE(std::find(log.begin(), log.end(),
                                "downloader: 20 bytes missing, " + std::to_string(c.free) +
                                    " free on the drive"),
                      log.end())
                << c.name;
            EXPECT_EQ(live_timers(), 0u) << c.name;
        }
        host.rt().profile.storage_free_e.reset();
        http_download_reset();
    }
}

// Writes at most half of what it is given, or fails outright.
bool g_write_fails = false;
int32_t (*g_real_write)(int32_t, const void *, uint32_t, uint32_t *) = nullptr;
int32_t half_write(int32_t handle, const void *data, uint32_t length, uint32_t *written) {
    // The failing branch reports a count of 12345 along with its -1. A caller that used the count
    // without looking at the result would move its offset far past the file; the test expects 0
    // bytes done.
    if (g_write_fails) {
        *written = 12345;
        return -1;
    }
    // The division rounds down, so the 10 bytes of the test become 5 stored ones.
    return g_real_write(handle, data, length / 2, written);
}

TEST_F(DownloadTest, AShortFileWriteEndsTheDownloadAndTheNextStartResumesFromWhatIsStored) {
    for (bool fails : {false, true}) {
        seen().clear();
        std::filesystem::remove(folders.card / "mre" / "vesksm.tmp");
        g_write_fails = fails;
        // The second pass can fetch the real function again because the end of the first put the
        // original operations back.
        g_real_write = reinterpret_cast<decltype(g_real_write)>(host.ops().find("vm_file_write"));
        HOST_OP(host.ops(), vm_file_write, half_write);
        start();
        host.clear_log();
        reply("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-31/32\r\n\r\n" +
              kServed.substr(0, 10));
        std::string stored = fails ? "" : kServed.substr(0, 5);
        EXPECT_EQ(file(), stored) << fails;
        EXPECT_EQ(g_download_context.done_size, static_cast<int32_t>(stored.size())) << fails;
        EXPECT_EQ(events().back(), DOWNLOAD_STORAGE_FAILED) << fails;
        EXPECT_EQ(peer().open_connections(), 0u) << fails;
        EXPECT_EQ(g_http_retest_apn.file_handle, -1) << fails;
        EXPECT_EQ(live_timers(), 0u) << fails << ": no request until the client starts again";
        Lines log = host.messages();
        std::string line =
            fails ? "downloader fails to write file 10->0" : "downloader fails to write file 10->5";
        EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << fails;
        // The real write has to be back before the new start, or the rest of the file would be cut
        // short as well.
        host::install_host_ops(host.ops());
        size_t before = peer().connections().size();
        start(); // room made: the client starts again, resuming
        EXPECT_EQ(peer().connections().size(), before + 1) << fails;
        // The resumed request starts at 5 after the half write and at 0 after the failed one,
        // matching what is really in the file.
        EXPECT_EQ(peer().last().received, request(static_cast<int32_t>(stored.size()))) << fails;
        reply(partial(kServed, stored.size()));
        EXPECT_EQ(file(), kServed) << fails;
        http_download_reset();
    }
}

TEST_F(DownloadTest, EventsOfNoCurrentConnectionAreIgnored) {
    start();
    int32_t first = peer().last().handle;
    reply(partial(kServed, 0, 5));
    close_by_peer(); // reconnects: the first connection is replaced
    int32_t second = peer().last().handle;
    ASSERT_NE(first, second);
    size_t before = seen().size();
    size_t timers_before = host.events("timer_create").size();
    for (int32_t event : {VM_TCP_EVT_PIPE_CLOSED, VM_TCP_EVT_CAN_READ, VM_TCP_EVT_CONNECTED}) {
        host.rt().app.deliver(host::TraceEvent("test_event"),
                              [&] { tcp_callback_application(first, event); });
    }
    EXPECT_EQ(seen().size(), before);
    EXPECT_EQ(host.events("timer_create").size(), timers_before);
    EXPECT_EQ(peer().connections().size(), 2u);

    reply(partial(kServed, 5));
    EXPECT_EQ(count(DOWNLOAD_COMPLETED), 1u);
    host.rt().app.deliver(host::TraceEvent("test_event"),
                          [&] { tcp_callback_application(second, VM_TCP_EVT_PIPE_CLOSED); });
    host.advance(120000);
    EXPECT_EQ(events().back(), DOWNLOAD_COMPLETED) << "a finished download stays finished";
    EXPECT_EQ(live_timers(), 0u);
    EXPECT_EQ(peer().connections().size(), 2u);
    EXPECT_EQ(host.messages().back(),
              "_tcp_callback_application : VM_TCP_EVT_PIPE_CLOSED of connection " +
                  std::to_string(second) + " ignored");
}

TEST_F(DownloadTest, AnUnknownEventClosesAndFails) {
    start();
    int32_t handle = peer().last().handle;
    host.rt().app.deliver(host::TraceEvent("test_event"),
                          [&] { tcp_callback_application(handle, 9); });
    EXPECT_EQ(events().back(), DOWNLOAD_FAILED);
    EXPECT_EQ(host.messages().back(), "_tcp_callback_application : default");
    EXPECT_EQ(peer().open_connections(), 0u);
    host.advance(60000);
    EXPECT_EQ(count(DOWNLOAD_STARTED), 2u);
}

TEST_F(DownloadTest, ADownloadStartedInsideCompletedNeverSeesTheOldResponse) {
    // Like the launcher with an invalid file: delete it and fetch again at once.
    on_event() = [](DownloadEvent event) {
        // The size limit stops an endless chain: the first completion is about the sixth event and
        // starts a new download, the second is about the twelfth and does not.
        if (event == DOWNLOAD_COMPLETED && seen().size() < 10) {
            http_download(kUrl, test::kPath, record, 0);
        }
    };
    start();
    // Kept now, because the last connection will be the new download's once the callback has run.
    int32_t old_handle = peer().last().handle;
    // The file, then more bytes than one read batch, all waiting at once.
    reply(partial(kServed, 0) + std::string(20000, 'z'));
    EXPECT_EQ(count(DOWNLOAD_COMPLETED), 1u);
    EXPECT_EQ(count(DOWNLOAD_STARTED), 2u);
    ASSERT_EQ(peer().connections().size(), 2u);
    EXPECT_TRUE(peer().connections()[0].shut);
    // The callback replaces the global state in the middle of a read batch, so the batch has to
    // stop there. Another read would feed the old connection's z bytes to the new download.
    EXPECT_EQ(traced("tcp_read", old_handle), 1u) << "no read after the completing chunk";
    // No header is done and no partial line is held, so nothing of the old response has reached
    // the new parser.
    EXPECT_EQ(g_download_context.header_done, 0);
    EXPECT_EQ(g_download_context.line_len, 0);
    EXPECT_EQ(peer().last().received, request(0));
    reply(partial(kServed, 0));
    EXPECT_EQ(file(), kServed);
    EXPECT_EQ(count(DOWNLOAD_COMPLETED), 2u);
}

// A 416 without a size while the card holds bytes: they may be the whole file. The download
// ends at once with them as they are, for the client to check, and nothing is emptied.
TEST_F(DownloadTest, A416WithoutASizeHandsTheBytesOnStorageToTheClient) {
    put_file(kServed);
    start();
    host.clear_log();
    reply("HTTP/1.1 416 Requested Range Not Satisfiable\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(file(), kServed);
    EXPECT_EQ(events().back(), DOWNLOAD_COMPLETED);
    test::Seen done = seen().back();
    EXPECT_EQ(done.cause, DOWNLOAD_CAUSE_UNSIZED_416);
    EXPECT_EQ(done.detail, "a 416 without the file's size");
    EXPECT_EQ(done.done, 32);
    EXPECT_TRUE(done.over);
    EXPECT_EQ(count(DOWNLOAD_FAILED), 0u);
    EXPECT_EQ(live_timers(), 0u);
    EXPECT_EQ(peer().open_connections(), 0u);
    Lines log = host.messages();
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "downloader: a 416 without the file's size for the 32 bytes on storage; "
                        "they are handed over to be checked"),
              log.end());
}

} // namespace http_transfer_test
