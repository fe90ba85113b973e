// The download's start, its route, its connects and its timers, on the scripted network and
// the manual clock.
#include <gtest/gtest.h>

#include <cstring>

#include "download/http_download.h"
#include "download_fixture.h"

namespace http_download_test {

using test::DownloadTest;
using test::kPath;
using test::kUrl;
using Events = std::vector<DownloadEvent>;
using Lines = std::vector<std::string>;

// The card folder holds no file yet, so the resuming start asks from byte 0. The connection, the
// request, the client's events and the log are checked together because they describe one and the
// same start.
TEST_F(DownloadTest, ARequestAsksForTheRestWithTheUrlTheSuffixAndTheHost) {
    start();
    const auto &c = peer().last();
    EXPECT_EQ(c.host, "store.example");
    EXPECT_EQ(c.port, 80);
    EXPECT_EQ(c.apn, VM_TCP_APN_NET);
    // Directly to the server, the request line names the path alone (the origin form).
    EXPECT_EQ(c.received, "GET /sm?x=1&imsi=001010123456789"
                          "&ua=launcher-sim+1.0 HTTP/1.1\r\nHost: store.example:80\r\n"
                          "Range: bytes=0-\r\n\r\n");
    // STARTED comes before the connection exists, so a client sees it even for an attempt that
    // then fails.
    EXPECT_EQ(events(), Events({DOWNLOAD_STARTED, DOWNLOAD_CONNECTED, DOWNLOAD_REQUEST_SENT}));
    EXPECT_EQ(host.messages(),
              Lines({"http_download : E:\\mre\\vesksm.tmp, 1",
                     "http_retest_apn{net} host:store.example:80", "http_handle1 = 1",
                     "_tcp_callback_application : VM_TCP_EVT_CONNECTED"}));
}

// imsi and agent are what the host reports; target is the request target expected from them.
struct QuerySuffixCase {
    const char *name;
    const char *imsi;
    const char *agent;
    const char *target;
};

TEST_F(DownloadTest, TheSuffixCarriesImsiAndAgentEscaped) {
    // An empty value drops its whole parameter, name included. In the others a slash becomes "+",
    // a space %20, and a line end %0D%0A, so the value stays inside the request line.
    const QuerySuffixCase cases[] = {
        {"neither", "", "", "/sm?x=1"},
        {"slashes become plus signs", "", "Mozilla/5.0 (X/1)", "/sm?x=1&ua=Mozilla+5.0%20(X+1)"},
        {"a header cannot be smuggled in", "1\r\nX: y", "ua", "/sm?x=1&imsi=1%0D%0AX:%20y&ua=ua"},
    };
    for (const QuerySuffixCase &c : cases) {
        host.rt().profile.sim_imsi = c.imsi;
        host.rt().profile.device_user_agent = c.agent;
        start();
        EXPECT_EQ(peer().last().received, "GET " + std::string(c.target) +
                                              " HTTP/1.1\r\nHost: store.example:80\r\n"
                                              "Range: bytes=0-\r\n\r\n")
            << c.name;
        // Ends this case's download, so that the next start opens a new connection with the
        // changed profile.
        http_download_reset();
    }
}

// The first fields are the URL and the access point's settings; the rest is the connection and the
// log line they must lead to.
struct RouteCase {
    const char *name;
    const char *url;
    const char *proxy;
    int64_t proxy_port;
    const char *host;
    int32_t port;
    int32_t apn;
    const char *log;
};

TEST_F(DownloadTest, TheRouteFollowsTheAccessPoint) {
    const RouteCase cases[] = {
        {"no proxy", kUrl, "", 0, "store.example", 80, VM_TCP_APN_NET,
         "http_retest_apn{net} host:store.example:80"},
        {"proxy 0.0.0.0", kUrl, "0.0.0.0", 8080, "store.example", 80, VM_TCP_APN_NET,
         "http_retest_apn{net} host:store.example:80"},
        {"a proxy", kUrl, "10.0.0.172", 9201, "10.0.0.172", 9201, VM_TCP_APN_WAP,
         "http_retest_apn{wap} host:10.0.0.172:9201"},
        {"a proxy without port", kUrl, "10.0.0.172", 0, "10.0.0.172", 80, VM_TCP_APN_WAP,
         "http_retest_apn{wap} host:10.0.0.172:80"},
        {"a URL with a port", "http://store.example:8080/sm?x=1", "", 0, "store.example", 8080,
         VM_TCP_APN_NET, "http_retest_apn{net} host:store.example:8080"},
        {"a URL without a path", "http://store.example", "", 0, "store.example", 80, VM_TCP_APN_NET,
         "http_retest_apn{net} host:store.example:80"},
    };
    for (const RouteCase &c : cases) {
        host.rt().profile.apn_proxy = c.proxy;
        host.rt().profile.apn_port = c.proxy_port;
        host.clear_log();
        start(c.url);
        const auto &conn = peer().last();
        EXPECT_EQ(conn.host, c.host) << c.name;
        EXPECT_EQ(conn.port, c.port) << c.name;
        EXPECT_EQ(conn.apn, c.apn) << c.name;
        Lines log = host.messages();
        EXPECT_NE(std::find(log.begin(), log.end(), c.log), log.end()) << c.name;
        // The Host line names the server of the URL on either route; the request line names
        // the whole URL only to a proxy, which needs to know where the request goes.
        std::string host_line =
            std::strstr(c.url, ":8080") ? "store.example:8080" : "store.example:80";
        EXPECT_NE(conn.received.find("\r\nHost: " + host_line + "\r\n"), std::string::npos)
            << c.name << ": " << conn.received;
        const char *path = std::strchr(c.url + 7, '/');
        std::string target = c.apn == VM_TCP_APN_WAP ? c.url : path != nullptr ? path : "/";
        // The suffix joins the URL's query, or begins one.
        std::string first = std::strchr(c.url, '?') != nullptr ? "&" : "?";
        EXPECT_EQ(conn.received.rfind("GET " + target + first + "imsi=", 0), 0u)
            << c.name << ": " << conn.received;
        http_download_reset();
    }
}

TEST_F(DownloadTest, TheProxyRouteLogsTheProxy) {
    host.rt().profile.apn_proxy = "10.0.0.172";
    host.rt().profile.apn_port = 80;
    start();
    Lines log = host.messages();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[1], "g_http_retest_apn proxy ip : 10.0.0.172");
    EXPECT_EQ(log[2], "http_retest_apn{wap} host:10.0.0.172:80");
}

int32_t failed_apn_query(uint8_t *record) {
    // The record now looks like a filled in proxy, so the direct route can only come from checking
    // the return value.
    std::memset(record, '7', VM_APN_INFO_SIZE); // what a failing platform may leave
    return -1;
}

int32_t unterminated_apn_record(uint8_t *record) {
    // Leaves no terminator anywhere in the address. The port's four bytes are then cleared,
    // because '1' characters read as a number would be a meaningless port.
    std::memset(record, '1', VM_APN_INFO_SIZE);
    std::memset(record + VM_APN_PROXY_PORT_OFFSET, 0, 4);
    return 0;
}

TEST_F(DownloadTest, AFailedAccessPointQueryMeansTheDirectRoute) {
    HOST_OP(host.ops(), vm_get_apn_info, failed_apn_query);
    start();
    EXPECT_EQ(peer().last().apn, VM_TCP_APN_NET);
    EXPECT_EQ(peer().last().host, "store.example");
}

TEST_F(DownloadTest, AProxyAddressEndsInsideTheRecord) {
    HOST_OP(host.ops(), vm_get_apn_info, unterminated_apn_record);
    start();
    EXPECT_EQ(peer().last().apn, VM_TCP_APN_WAP);
    // The address may take what remains of the record after its offset, less one place for the
    // terminator. Reading on to the next zero byte would leave the record.
    EXPECT_EQ(peer().last().host,
              std::string(VM_APN_INFO_SIZE - VM_APN_PROXY_ADDR_OFFSET - 1, '1'));
}

// before is the file on the card ahead of the start, empty for none; done and after are the offset
// and the contents once the request is out.
struct StartOffsetCase {
    const char *name;
    std::optional<std::string> before;
    int32_t resume;
    bool size_fails;
    int32_t done;
    std::string after;
};

int32_t size_unreadable(int32_t, uint32_t *) {
    return -1;
}

TEST_F(DownloadTest, TheStartResumesFromTheBytesOnStorage) {
    const StartOffsetCase cases[] = {
        {"resume, no file", std::nullopt, 1, false, 0, ""},
        {"resume, 5 bytes", "01234", 1, false, 5, "01234"},
        {"no resume, 5 bytes", "01234", 0, false, 0, ""},
        {"resume, size unreadable", "01234", 1, true, 0, ""},
    };
    for (const StartOffsetCase &c : cases) {
        std::filesystem::remove(folders.card / "mre" / "vesksm.tmp");
        if (c.before) {
            put_file(*c.before);
        }
        // Takes away the replacement of the previous case before this one chooses its own. start()
        // then forgets the remembered addresses, so the choice takes effect.
        host.ops().remove("vm_file_getfilesize");
        if (c.size_fails) {
            HOST_OP(host.ops(), vm_file_getfilesize, size_unreadable);
        } else {
            host::install_host_ops(host.ops());
        }
        start(kUrl, c.resume);
        EXPECT_EQ(g_download_context.done_size, c.done) << c.name;
        // When the size cannot be read the old bytes are dropped: the request asks from 0, and
        // appending the reply to them would damage the file.
        EXPECT_EQ(file(), c.after) << c.name;
        EXPECT_EQ(peer().last().received, request(c.done)) << c.name;
        // The file is closed again after the start has learned its size; no handle is held while
        // waiting for the reply.
        EXPECT_EQ(g_http_retest_apn.file_handle, -1) << c.name;
        http_download_reset();
    }
}

TEST_F(DownloadTest, EveryConnectAttemptArmsTheWatchdogFor60Seconds) {
    // The peer leaves the connect unanswered, so no event arrives and the watchdog alone can move
    // the download on.
    peer().answer_connects({host::net::ScriptedPeer::Answer::Hold});
    start();
    EXPECT_EQ(events(), Events({DOWNLOAD_STARTED}));
    EXPECT_EQ(live_timers(), 1u);
    // One millisecond short of the limit nothing may happen; the next one must trigger the
    // restart.
    host.advance(59999);
    EXPECT_EQ(count(DOWNLOAD_STARTED), 1u);
    host.advance(1);
    EXPECT_EQ(times(DOWNLOAD_STARTED), (std::vector<uint64_t>{0, 60000}));
    EXPECT_TRUE(peer().connections()[0].shut) << "the restart closes the silent connection";
    EXPECT_EQ(peer().connections().size(), 2u);
    // The restart arms the watchdog anew, and the old timer does not stay beside it.
    EXPECT_EQ(live_timers(), 1u);
}

TEST_F(DownloadTest, EveryTcpEventArmsTheWatchdogFor60SecondsAndEveryChunkFor10) {
    start(); // connected at 0
    host.advance(59999);
    EXPECT_EQ(count(DOWNLOAD_STARTED), 1u);
    // Comes at 59999 and replaces the 60 s limit by one of 10 s, so the old limit at 60000 passes
    // unnoticed.
    reply("HTTP/1.1 206 Partial Content\r\n"); // a chunk, still in the headers
    host.advance(9999);
    EXPECT_EQ(count(DOWNLOAD_STARTED), 1u);
    reply("Content-Range: bytes 0-9/10\r\n\r\n0123");
    host.advance(9999);
    EXPECT_EQ(count(DOWNLOAD_STARTED), 1u);
    host.advance(1);
    // The second chunk comes at 69998, and 10 s of silence after it end at 79998.
    EXPECT_EQ(times(DOWNLOAD_STARTED), (std::vector<uint64_t>{0, 59999 + 9999 + 10000}));
    EXPECT_EQ(peer().last().received, request(4)) << "the restart keeps the bytes on storage";
    EXPECT_EQ(file(), "0123");
    EXPECT_EQ(live_timers(), 1u);
}

struct RestartCase {
    const char *name;
    std::function<void()> before; // the cause, set up before the start
    std::function<void()> after;  // or played after it
    uint64_t wait;                // ms until the timer restarts the download
    const char *line;
};

// Every restart by a timer says in one line why, and from which byte the next request asks.
TEST_F(DownloadTest, EveryRestartByATimerLogsItsCauseAndItsOffset) {
    using Peer = host::net::ScriptedPeer;
    // Stands in for the half of a case that has no cause to play.
    auto nothing = [] {};
    // The wait depends on the cause: 10 s once data has flowed, 1 s for the first refused connect,
    // and 60 s for silence, lacking resources or a server's refusal. The offset is what the file
    // holds, 4 in the case that stored four bytes.
    const RestartCase cases[] = {
        {"silence", [this] { peer().answer_connects({Peer::Answer::Hold}); }, nothing, 60000,
         "http_restart : no event for 60 s, resumes from 0"},
        {"data stopped", nothing, [this] { reply(partial("0123456789", 0, 4)); }, 10000,
         "http_restart : no data for 10 s, resumes from 4"},
        {"a refused connect",
         [this] { host.rt().profile.faults_connect.push_back(VM_TCP_ERR_CREATE_FAILED); }, nothing,
         1000, "http_restart : a refused connect, resumes from 0"},
        {"no resources",
         [this] { host.rt().profile.faults_connect.push_back(VM_TCP_ERR_NO_ENOUGH_RES); }, nothing,
         60000, "http_restart : no network resources, resumes from 0"},
        {"a refusal", nothing, [this] { reply("HTTP/1.1 503 Service Unavailable\r\n\r\n"); }, 60000,
         "http_restart : a refusal, resumes from 0"},
    };
    for (const RestartCase &c : cases) {
        seen().clear();
        std::filesystem::remove(folders.card / "mre" / "vesksm.tmp");
        c.before();
        start();
        c.after();
        // Removes the lines of the start itself, so that the first line left is the one the
        // restart writes.
        host.clear_log();
        host.advance(c.wait - 1);
        EXPECT_EQ(count(DOWNLOAD_STARTED), 1u) << c.name;
        host.advance(1);
        EXPECT_EQ(count(DOWNLOAD_STARTED), 2u) << c.name;
        Lines log = host.messages();
        ASSERT_FALSE(log.empty()) << c.name;
        EXPECT_EQ(log.front(), c.line) << c.name;
        http_download_reset(); // the host counts the injected connects used: they stay
    }
}

TEST_F(DownloadTest, RefusedConnectsAreRetriedAfterOneToElevenSecondsThenGivenUp) {
    // More refusals than the download will use, so that it stops because of its own limit and not
    // because a connect succeeds.
    host.rt().profile.faults_connect.assign(20, VM_TCP_ERR_CREATE_FAILED);
    start();
    host.advance(200000);
    std::vector<uint64_t> expected{0};
    // The nth wait lasts n seconds, which puts the starts at 0, 1, 3, 6 and so on up to 66 s.
    // Those are twelve attempts, and the twelfth refusal ends the download.
    for (uint64_t n = 1, at = 0; n <= 11; ++n) {
        at += n * 1000;
        expected.push_back(at);
    }
    EXPECT_EQ(times(DOWNLOAD_STARTED), expected);
    EXPECT_EQ(times(DOWNLOAD_FAILED), std::vector<uint64_t>{expected.back()});
    EXPECT_EQ(live_timers(), 0u) << "the final refusal leaves no timer";
    EXPECT_EQ(g_download_context.create_fail_count, 11);
    Lines log = host.messages();
    EXPECT_EQ(std::count(log.begin(), log.end(), "VM_TCP_ERR_CREATE_FAILED 11"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "VM_TCP_ERR_CREATE_FAILED 0"), 1);
}

TEST_F(DownloadTest, TheCreateFailureCountHoldsForTheProgramsLife) {
    // The first and third connects are refused and the one between them succeeds.
    host.rt().profile.faults_connect = {-2, 0, -2};
    start();
    host.advance(1000); // the retry connects
    reply(partial("0123456789", 0));
    EXPECT_EQ(count(DOWNLOAD_COMPLETED), 1u);
    start(kUrl, 0); // a second start after completion reuses the record
    // Neither the successful connect nor the completed download set the count back. The second
    // refusal in all therefore waits 2 s, although it is the first of this download.
    EXPECT_EQ(g_download_context.create_fail_count, 2);
    host.advance(1999);
    // The starts so far are the first one, its retry and the client's second call; the fourth
    // comes when the 2 s are over.
    EXPECT_EQ(count(DOWNLOAD_STARTED), 3u);
    host.advance(1);
    EXPECT_EQ(count(DOWNLOAD_STARTED), 4u);
}

TEST_F(DownloadTest, NoResourcesFailsAtOnceAndRestartsAfter60Seconds) {
    host.rt().profile.faults_connect = {VM_TCP_ERR_NO_ENOUGH_RES};
    start();
    EXPECT_EQ(events(), Events({DOWNLOAD_STARTED, DOWNLOAD_FAILED}));
    // The first two lines are the start and the route; the failed connect is reported from the
    // third on.
    Lines log = host.messages();
    EXPECT_EQ(log[2], "http_handle1 = -1");
    EXPECT_EQ(log[3], "VM_TCP_ERR_NO_ENOUGH_RES");
    // Levels: 5 traces, 4 the handle, 2 the platform's failure.
    EXPECT_NE(host.raw_log()[1].find("\t5\t"), std::string::npos);
    EXPECT_NE(host.raw_log()[2].find("\t4\t"), std::string::npos);
    EXPECT_NE(host.raw_log()[3].find("\t2\t"), std::string::npos);
    host.advance(60000);
    EXPECT_EQ(times(DOWNLOAD_STARTED), (std::vector<uint64_t>{0, 60000}));
    // The refused attempt did not reach the peer, so the one connection belongs to the restart.
    EXPECT_EQ(peer().connections().size(), 1u);
}

// lose is how the peer ends the connection; an orderly close and a reset must lead to the same
// behaviour.
struct LossCase {
    const char *name;
    std::function<void(host::net::ScriptedPeer &)> lose;
};

// Cuts that each bring bytes into the file reconnect at once, however many there are; only
// cuts in a row without progress use up the three reconnects, the third and the fourth wait
// before they connect, and the fourth of those fails the attempt until the watchdog.
TEST_F(DownloadTest, CutsWithProgressReconnectEveryTimeAndFourInARowWithoutFail) {
    const std::string served = "abcdefghijklmnopqrstuvwxyz";
    const LossCase cases[] = {
        {"closed", [](host::net::ScriptedPeer &p) { p.close(); }},
        {"reset", [](host::net::ScriptedPeer &p) { p.reset(); }},
    };
    for (const LossCase &c : cases) {
        seen().clear();
        std::filesystem::remove(folders.card / "mre" / "vesksm.tmp");
        host.clear_log();
        size_t before = peer().connections().size();
        start();
        for (size_t i = 0; i < 6; ++i) {
            EXPECT_EQ(peer().last().received, request(static_cast<int32_t>(i * 3))) << c.name;
            reply(partial(served, i * 3, 3)); // three bytes, then the connection is lost
            c.lose(peer());
            host.settle();
        }
        EXPECT_EQ(count(DOWNLOAD_FAILED), 0u) << c.name;
        EXPECT_EQ(g_http_retest_apn.retry_left, 3) << c.name << ": the budget is whole";
        // Cut inside the headers: no progress. From the third in a row on, each waits first,
        // a second, then twice as long.
        const uint64_t waits[] = {0, 0, 1000, 2000};
        for (size_t i = 0; i < 4; ++i) {
            if (waits[i] > 0) {
                size_t connections = peer().connections().size();
                host.advance(waits[i] - 1);
                EXPECT_EQ(peer().connections().size(), connections) << c.name << ": held " << i;
                host.advance(1);
                ASSERT_EQ(peer().connections().size(), connections + 1) << c.name << ": " << i;
            }
            EXPECT_EQ(peer().last().received, request(18)) << c.name;
            reply("HTTP/1.1 206 Partial");
            c.lose(peer());
            host.settle();
        }
        EXPECT_EQ(file(), served.substr(0, 18)) << c.name;
        EXPECT_EQ(count(DOWNLOAD_FAILED), 1u) << c.name;
        EXPECT_EQ(peer().connections().size() - before, 10u) << c.name;
        EXPECT_EQ(peer().open_connections(), 0u) << c.name << ": closed at once";
        EXPECT_EQ(g_http_retest_apn.file_handle, -1) << c.name;
        uint64_t failed_at = times(DOWNLOAD_FAILED)[0];
        host.advance(59999);
        EXPECT_EQ(count(DOWNLOAD_STARTED), 1u) << c.name;
        host.advance(1);
        EXPECT_EQ(times(DOWNLOAD_STARTED).back(), failed_at + 60000) << c.name;
        EXPECT_EQ(g_http_retest_apn.retry_left, 3) << c.name;
        EXPECT_EQ(peer().last().received, request(18)) << c.name;
        Lines log = host.messages();
        for (const char *line :
             {"downloader: an attempt without progress, 1 in a row (the file is not past 18 "
              "bytes); reconnects at once",
              "downloader: an attempt without progress, 2 in a row (the file is not past 18 "
              "bytes); reconnects in 1 s",
              "downloader reconnects after 1 s, resumes from 18",
              "downloader: an attempt without progress, 4 in a row (the file is not past 18 "
              "bytes); reconnects used up, the next attempt in 60 s",
              "http_restart : reconnects used up, resumes from 18"}) {
            EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << c.name << ": " << line;
        }
        reply(partial(served, 18));
        EXPECT_EQ(file(), served) << c.name;
        EXPECT_EQ(count(DOWNLOAD_COMPLETED), 1u) << c.name;
        http_download_reset();
    }
}

TEST_F(DownloadTest, AHostNotFoundIsALostConnection) {
    peer().answer_connects(
        {host::net::ScriptedPeer::Answer::NotFound, host::net::ScriptedPeer::Answer::NotFound});
    start();
    EXPECT_EQ(peer().connections().size(), 2u);
    EXPECT_EQ(seen().back().event, DOWNLOAD_STARTED) << "no failure yet";
    host.advance(1000); // the third without progress in a row waits a second
    ASSERT_EQ(peer().connections().size(), 3u);
    EXPECT_EQ(g_http_retest_apn.retry_left, 1);
    // The route is decided afresh from the access point: still direct.
    EXPECT_EQ(peer().last().apn, VM_TCP_APN_NET);
    reply(partial("0123", 0));
    EXPECT_EQ(count(DOWNLOAD_COMPLETED), 1u);
    EXPECT_EQ(count(DOWNLOAD_FAILED), 0u);
}

TEST_F(DownloadTest, TheWatchdogRestartCountsHandleZeroAsAConnection) {
    // Static because the replacement operations are lambdas without captures and can reach nothing
    // local otherwise. It outlives the test, hence the clear.
    static std::vector<int32_t> closed;
    closed.clear();
    HOST_OP(host.ops(), vm_tcp_connect,
            [](const char *, int32_t, int32_t, vm_tcp_cb) -> int32_t { return 0; });
    HOST_OP(host.ops(), vm_tcp_close, [](int32_t handle) { closed.push_back(handle); });
    start();
    host.advance(60000);
    // 0 is a valid handle and -1 stands for none. A check for a positive handle would leave this
    // connection open at the restart.
    EXPECT_EQ(closed, std::vector<int32_t>{0});
    EXPECT_EQ(g_http_retest_apn.http_handle1, 0) << "the new connection";
}

// A URL that cannot be used is refused once, at the start, with what is wrong with it: a retry
// would find the same, so it is final, as a missing one is.
TEST_F(DownloadTest, AUrlThatCannotBeUsedIsFinalAndNamesItsFault) {
    struct UrlCase {
        const char *url;
        std::string line; // the log line
        std::string detail;
    };
    const UrlCase cases[] = {
        {"ftp://store.example/sm",
         "http_download : not an http:// URL, nothing is requested: ftp://store.example/sm",
         "not an http:// URL"},
        {"http:/", "http_download : not an http:// URL, nothing is requested: http:/",
         "not an http:// URL"},
        {"", "http_download : not an http:// URL, nothing is requested: ", "not an http:// URL"},
        {nullptr, "http_download : no URL, nothing is requested: ", "no URL"},
        {"http://:80/", "http_download : no host in the URL, nothing is requested: http://:80/",
         "no host in the URL"},
        {"http://[::1]:8080/sm",
         "http_download : an IPv6 address (the phone's TCP takes IPv4 and names), nothing is "
         "requested: http://[::1]:8080/sm",
         "an IPv6 address (the phone's TCP takes IPv4 and names)"},
        {"http://h:0/sm",
         "http_download : a port outside 1 to 65535, nothing is requested: "
         "http://h:0/sm",
         "a port outside 1 to 65535"},
        // A line end in the URL cannot make a log line of its own.
        {"http://h/x\r\n2026-01-01\t2\tforged",
         "http_download : a space or control character in the URL, nothing is requested: "
         "http://h/x\\x0d\\x0a2026-01-01\\x092\\x09forged",
         "a space or control character in the URL"},
    };
    for (const UrlCase &c : cases) {
        seen().clear();
        host.clear_log();
        start(c.url);
        EXPECT_EQ(events(), Events({DOWNLOAD_STARTED, DOWNLOAD_FAILED})) << c.line;
        EXPECT_TRUE(peer().connections().empty()) << c.line;
        EXPECT_EQ(host.messages().back(), c.line);
        for (const std::string &line : host.raw_log()) {
            EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
        }
        EXPECT_EQ(seen().back().cause, DOWNLOAD_CAUSE_BAD_URL) << c.line;
        EXPECT_EQ(seen().back().detail, c.detail) << c.line;
        EXPECT_TRUE(seen().back().over) << c.line;
        EXPECT_EQ(live_timers(), 0u) << c.line << ": nothing tries again";
        host.advance(120000);
        EXPECT_EQ(count(DOWNLOAD_STARTED), 1u) << c.line;
        http_download_reset();
    }
}

// Fails every allocation of one size.
uint32_t g_failing_size = 0;
// A plain function finds its setting in a global. Other sizes go to the host's heap as usual, so
// just the chosen copy fails.
void *picky_malloc(uint32_t size) {
    return size == g_failing_size ? nullptr : host::runtime().heap.allocate(size);
}

TEST_F(DownloadTest, AnExhaustedHeapFailsTheAttemptAndOnlyALostHostCopyIsTriedAgain) {
    HOST_OP(host.ops(), vm_malloc, picky_malloc);
    const struct {
        const char *name;
        uint32_t size;
    } cases[] = {
        {"url", sizeof kUrl},
        {"path", sizeof kPath},
        {"host", sizeof "store.example"},
    };
    for (const auto &c : cases) {
        seen().clear();
        host.clear_log();
        g_failing_size = c.size;
        start();
        EXPECT_EQ(events(), Events({DOWNLOAD_STARTED, DOWNLOAD_FAILED})) << c.name;
        bool is_host = std::string(c.name) == "host";
        Lines log = host.messages();
        EXPECT_NE(std::find(log.begin(), log.end(),
                            is_host ? "http_retest_apn : out of memory for the host"
                                    : "http_download : out of memory"),
                  log.end())
            << c.name;
        EXPECT_EQ(peer().open_connections(), 0u) << c.name;
        // A lost host copy is made again by the watchdog's attempt; a lost URL or path cannot
        // be, so that download is given up and the client's next one copies them again.
        EXPECT_EQ(seen().back().over, !is_host) << c.name;
        EXPECT_EQ(live_timers(), is_host ? 1u : 0u) << c.name;
        g_failing_size = 0;
        host.advance(60000);
        EXPECT_EQ(count(DOWNLOAD_STARTED), is_host ? 2u : 1u) << c.name;
        EXPECT_EQ(count(DOWNLOAD_REQUEST_SENT), is_host ? 1u : 0u) << c.name;
        if (!is_host) {
            start();
            EXPECT_EQ(count(DOWNLOAD_REQUEST_SENT), 1u) << c.name;
        }
        http_download_reset();
    }
}

TEST_F(DownloadTest, ATooLongTargetPathIsRefusedNotCut) {
    vm_platform_forget_ops();
    host.start();
    std::string path = "E:\\mre\\" + std::string(200, 'p');
    http_download(kUrl, path.c_str(), record, 1);
    host.settle();
    EXPECT_EQ(events(), Events({DOWNLOAD_STARTED, DOWNLOAD_FAILED}));
    EXPECT_TRUE(peer().connections().empty());
    EXPECT_TRUE(seen().back().over); // no retry can make the path fit
    EXPECT_EQ(live_timers(), 0u);
}

TEST_F(DownloadTest, TheResetPutsBothRecordsBackToProgramStart) {
    start();
    // Stops in the middle of the body, so that an open file, a connection and a timer exist for
    // the reset to release.
    reply("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-9/10\r\n\r\n01");
    EXPECT_GE(g_http_retest_apn.file_handle, 0);
    http_download_reset();
    EXPECT_EQ(host.rt().files.open_count(), 0u);
    EXPECT_EQ(peer().open_connections(), 0u);
    EXPECT_EQ(live_timers(), 0u);
    EXPECT_EQ(g_download_context.url, nullptr);
    EXPECT_EQ(g_download_context.host, nullptr);
    EXPECT_EQ(g_download_context.file_path, nullptr);
    EXPECT_EQ(g_download_context.done_size, 0);
    EXPECT_EQ(g_download_context.received_bytes, 0);
    EXPECT_EQ(g_download_context.timer_id, 0);
    // The starting values are not all zero: three reconnects, port 80, and -1 for both handles,
    // since 0 would be a real connection.
    EXPECT_EQ(g_http_retest_apn.retry_left, 3);
    EXPECT_EQ(g_http_retest_apn.port, 80);
    EXPECT_EQ(g_http_retest_apn.apn, 1);
    EXPECT_EQ(g_http_retest_apn.http_handle1, -1);
    EXPECT_EQ(g_http_retest_apn.file_handle, -1);
    // The copies of the URL, the host and the path were freed, not merely set to null.
    EXPECT_EQ(host.rt().heap.live_blocks(), 0u);
}

} // namespace http_download_test
