// Progress is the file growing: a server that ignores Range and cuts every response makes
// attempts that start again from 0 and never pass what the file once held; they wait, from the
// third in a row, and a download receives a bounded multiple of the file. A server that sends
// only whole files is not cut for a pause.
#include <gtest/gtest.h>

#include <cstring>

#include "common/launcher_limits.h"
#include "download/http_download.h"
#include "download_fixture.h"

namespace http_progress_test {

using test::DownloadTest;
using Lines = std::vector<std::string>;

std::string module_of(size_t size) {
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        out[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    }
    return out;
}

std::string whole_file_head(size_t size) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n";
}

class StormTest : public DownloadTest {
  protected:
    // Runs the clock in steps until the peer has n connections; false when none came in limit.
    bool wait_for_connection(size_t n, uint64_t limit) {
        for (uint64_t waited = 0; peer().connections().size() < n; waited += 100) {
            if (waited >= limit) {
                return false;
            }
            host.advance(100);
        }
        return true;
    }
    uint64_t now() { return host.rt().scheduler.now(); }
    uint64_t received() { return host.rt().tcp.counters().bytes_received; }
    size_t logged(const std::string &prefix) const {
        size_t n = 0;
        for (const std::string &line : host.messages()) {
            n += line.rfind(prefix, 0) == 0 ? 1 : 0;
        }
        return n;
    }
};

// The storm's server: every request, whatever its range, gets the whole file from 0, cut after
// 40 % of it. Each attempt starts again from 0 and delivers bytes the file once held.
TEST_F(StormTest, AServerThatIgnoresRangeAndCutsEveryResponseIsHeldBackAndBounded) {
    const std::string served = module_of(100000);
    const size_t cut = 40000;
    start();
    std::vector<uint64_t> connects;
    uint64_t received_in_first_minute = 0;
    while (now() < 10 * 60000) {
        ASSERT_TRUE(wait_for_connection(connects.size() + 1, 70000)) << connects.size();
        connects.push_back(now());
        reply(whole_file_head(served.size()) + served.substr(0, cut));
        close_by_peer();
        if (now() < 60000) {
            received_in_first_minute = received();
        }
        // Every byte on the card is where it belongs.
        ASSERT_EQ(file(), served.substr(0, file()->size()));
    }
    // A few requests in any minute, and in the first one two files' worth and their headers.
    for (size_t i = 0; i + 5 < connects.size(); ++i) {
        EXPECT_GE(connects[i + 5] - connects[i], 60000u)
            << "at most five requests a minute: " << ::testing::PrintToString(connects);
    }
    EXPECT_LE(received_in_first_minute, 2 * served.size() + 5 * 64);
    // Over ten minutes, the bound: four files and the headers' room between the watchdog's
    // minutes.
    std::vector<test::Seen> bound;
    for (const test::Seen &s : seen()) {
        if (s.event == DOWNLOAD_FAILED && s.cause == DOWNLOAD_CAUSE_TOO_MANY_BYTES) {
            bound.push_back(s);
        }
    }
    ASSERT_FALSE(bound.empty());
    EXPECT_FALSE(bound[0].over) << "the watchdog tries again";
    EXPECT_EQ(
        bound[0].detail.find(" bytes received again for a file of 100000, more than 4 times it"),
        std::string("415040").size())
        << bound[0].detail;
    EXPECT_LE(received(), 10 * (4 * served.size() + HTTP_RECEIVED_HEADROOM) / 4);
    EXPECT_EQ(logged("downloader: an attempt without progress, 2 in a row (the file is not past "
                     "40000 bytes); reconnects in 1 s"),
              1u);
    EXPECT_GE(logged("http_restart : the bytes a download may receive, resumes from "), 1u);

    // The server is mended: the next request gets the whole file.
    size_t before = connects.size();
    ASSERT_TRUE(wait_for_connection(before + 1, 70000));
    reply(whole_file_head(served.size()) + served);
    EXPECT_EQ(file(), served);
    EXPECT_EQ(events().back(), DOWNLOAD_COMPLETED);
    EXPECT_EQ(live_timers(), 0u);
}

// Cuts that each grow the file past what it held are never held back, whatever the server.
TEST_F(StormTest, CutsThatGrowTheFileAreNeverHeldBack) {
    const std::string served = module_of(5000);
    start();
    for (size_t n = 1; n <= 5; ++n) {
        // A server that ignores Range, but each cut later than the last.
        ASSERT_EQ(peer().connections().size(), n);
        reply(whole_file_head(served.size()) + served.substr(0, n * 900));
        close_by_peer();
    }
    EXPECT_EQ(now(), 0u) << "every reconnect at once";
    EXPECT_EQ(count(DOWNLOAD_FAILED), 0u);
    reply(whole_file_head(served.size()) + served);
    EXPECT_EQ(file(), served);
}

// A server that answers a range with the whole file cannot resume: a pause of its link is not
// cut by the data watchdog, which would cost the whole file again. The progress floor still
// ends a connection that is too slow, and a minute without any event still ends one.
TEST_F(StormTest, AWholeFileServersPauseIsNotCutButItsStallIs) {
    const std::string served = module_of(30000);
    put_file(served.substr(0, 5000)); // a range is asked for
    start();
    host.clear_log();
    reply(whole_file_head(served.size()) + served.substr(0, 8000));
    EXPECT_EQ(logged("downloader: the server sends the whole file; a pause no longer ends the "
                     "connection, only the progress floor"),
              1u);
    host.advance(15000); // the relay stalls
    EXPECT_EQ(count(DOWNLOAD_STARTED), 1u) << "not cut";
    EXPECT_EQ(peer().connections().size(), 1u);
    reply(served.substr(8000, 12000));
    host.advance(30000);
    reply(served.substr(20000));
    EXPECT_EQ(file(), served);
    EXPECT_EQ(peer().connections().size(), 1u) << "one request, whole";

    // The same server at a byte every 9 s: the floor ends it.
    seen().clear();
    std::filesystem::remove(folders.card / "mre" / "vesksm.tmp");
    host.clear_log();
    start();
    reply(whole_file_head(served.size()) + served.substr(0, 10));
    for (size_t at = 10; at < 30 && peer().connections().size() == 2; ++at) {
        host.advance(9000);
        reply(served.substr(at, 1));
    }
    EXPECT_EQ(peer().connections().size(), 3u);
    EXPECT_EQ(logged("downloader: the body stalled: "), 1u);

    // And a link that goes quiet for a whole minute is given up as any would be.
    reply(whole_file_head(served.size()) + served.substr(0, 10));
    host.advance(59999);
    EXPECT_EQ(peer().connections().size(), 3u);
    host.advance(1);
    ASSERT_EQ(peer().connections().size(), 4u);
    EXPECT_EQ(last(DOWNLOAD_STARTED)->cause, DOWNLOAD_CAUSE_DATA_STOPPED);
    EXPECT_EQ(last(DOWNLOAD_STARTED)->detail, "no data for 60 s");
}

// What the report carries with each event, and only the ends carry a cause.
TEST_F(StormTest, EachReportCarriesTheStateAndEveryEndItsCause) {
    const std::string served = module_of(64);
    start();
    reply("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-63/64\r\n\r\n" +
          served.substr(0, 20));
    test::Seen progress = *last(DOWNLOAD_PROGRESS);
    EXPECT_EQ(progress.done, 20);
    EXPECT_EQ(progress.total, 64);
    EXPECT_EQ(progress.cause, DOWNLOAD_CAUSE_NONE);
    EXPECT_EQ(progress.detail, "");
    EXPECT_FALSE(progress.over);
    close_by_peer(); // a cut with progress: no report of its own
    reply("HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nno!");
    test::Seen failed = *last(DOWNLOAD_FAILED);
    EXPECT_EQ(failed.cause, DOWNLOAD_CAUSE_REFUSED);
    EXPECT_EQ(failed.reason, HTTP_REASON_STATUS);
    EXPECT_EQ(failed.detail, "HTTP 404");
    EXPECT_EQ(failed.done, 20);
    EXPECT_FALSE(failed.over);
    host.advance(60000);
    test::Seen restarted = *last(DOWNLOAD_STARTED);
    EXPECT_EQ(restarted.cause, DOWNLOAD_CAUSE_REFUSED) << "why it starts again";
    EXPECT_EQ(restarted.detail, "HTTP 404");
    reply("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 20-63/64\r\n\r\n" +
          served.substr(20));
    test::Seen completed = *last(DOWNLOAD_COMPLETED);
    EXPECT_EQ(completed.cause, DOWNLOAD_CAUSE_NONE);
    EXPECT_EQ(completed.done, 64);
    EXPECT_TRUE(completed.over);
    EXPECT_EQ(file(), served);
}

// A server that accepts and never answers: the watchdog's restart says so.
TEST_F(StormTest, ASilentAttemptIsReportedAsSuchWhenTheWatchdogStartsAgain) {
    peer().answer_connects({host::net::ScriptedPeer::Answer::Hold});
    start();
    host.advance(60000);
    ASSERT_EQ(count(DOWNLOAD_STARTED), 2u);
    test::Seen restarted = *last(DOWNLOAD_STARTED);
    EXPECT_EQ(restarted.cause, DOWNLOAD_CAUSE_SILENCE);
    EXPECT_EQ(restarted.detail, "no answer within 60 s");
}

} // namespace http_progress_test

namespace http_progress_test {

// The causes' names and texts come from their one list; a number that is none falls back.
TEST(DownloadCauses, EachHasItsNameAndTextAndOthersTheFallback) {
    const struct {
        DownloadCause cause;
        const char *name;
        const char *text;
    } cases[] = {
        {DOWNLOAD_CAUSE_NONE, "DOWNLOAD_CAUSE_NONE", "none"},
        {DOWNLOAD_CAUSE_SILENCE, "DOWNLOAD_CAUSE_SILENCE", "no answer within 60 s"},
        {DOWNLOAD_CAUSE_UNSIZED_416, "DOWNLOAD_CAUSE_UNSIZED_416", "a 416 without the file's size"},
        {DOWNLOAD_CAUSE_COUNT, "", "an unknown cause"},
        {-1, "", "an unknown cause"},
    };
    for (const auto &c : cases) {
        EXPECT_STREQ(download_cause_name(c.cause), c.name) << c.cause;
        EXPECT_STREQ(download_cause_text(c.cause), c.text) << c.cause;
    }
}

} // namespace http_progress_test
