// launcher-sim --download against real servers on 127.0.0.1: nginx with and without range
// support, tinyproxy as the operator's proxy, and a fault server of our own. Each test checks
// the file on the card byte for byte against what was served, or that nothing was written.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <random>

#include <nlohmann/json.hpp>

#include "support/fault_server.h"
#include "support/run_process.h"
#include "support/servers.h"
#include "support/trace_file.h"

namespace download_test {

using itest::FaultRequest;
using itest::FaultScript;
using itest::FaultServer;
using itest::TempDir;

// Exit statuses of launcher-sim --download. The tests compare them before they look at the file,
// because a run that timed out and one that failed can leave the same bytes behind.
constexpr int kCompleted = 0;
constexpr int kTimedOut = 3;
constexpr int kFailed = 4;

// The standard fixes the output of mt19937 for a given seed, so the same n and seed give the same
// bytes in each run, and a failing offset can be reproduced. Each byte is the low eight bits of
// one draw.
std::string random_bytes(size_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    std::string out(n, '\0');
    for (char &c : out) {
        c = static_cast<char>(gen() & 0xff);
    }
    return out;
}

// Built at the first call and shared by the tests from then on. The length of 300000 is written
// out in some expectations, such as the range end 299999 and the stale length 305000, so a change
// here has to be carried there.
const std::string &module_bytes() {
    static const std::string bytes = random_bytes(300000, 7);
    return bytes;
}

// What one run left behind, read after the process ended. An absent file is nullopt and an empty
// one is "", and the two compare unequal: a test that expects "" also demands that the file was
// created.
struct Download {
    int status = -1;
    std::string err;
    std::optional<std::string> file; // the temporary file on the card
    std::vector<nlohmann::json> trace;
    std::string log;

    // Keeps the order of the trace, so front() and back() of the result are the first and last
    // such event. The result can be empty, so a test has to know that there is an event before it
    // takes back(). Each trace entry must have an "event" key, because the const operator[] of the
    // JSON library does not allow a missing one.
    std::vector<nlohmann::json> events(const std::string &name) const {
        std::vector<nlohmann::json> out;
        for (const auto &e : trace) {
            if (e["event"] == name) {
                out.push_back(e);
            }
        }
        return out;
    }
};

// A phone with a memory card in dir/card.
class Phone {
  public:
    // The mre directory has to exist before put() writes into it, which tests do ahead of the
    // first run.
    Phone() { std::filesystem::create_directories(dir_ / "card/mre"); }
    // Drive E of the phone is dir/card, so this is the file that the launcher itself calls
    // E:\mre\vesksm.tmp.
    std::string card_file() const { return dir_ / "card/mre/vesksm.tmp"; }
    void put(const std::string &bytes) const { itest::write_file(card_file(), bytes); }
    std::string folder(const std::string &name) const { return dir_ / name; }

    // Runs the launcher to its end and collects what it left. The card stays between calls on the
    // same Phone, so a second call resumes from the file of the first. The timeout counts the
    // phone's seconds, which time.speed shortens, while the 60 seconds given to run_process bound
    // the real time. Log and trace have the same path in each run, and tests that download twice
    // count on the trace holding the last run alone.
    Download download(const std::string &url, std::vector<std::string> extra = {},
                      const std::string &timeout = "20") const {
        std::vector<std::string> args = {LAUNCHER_SIM, "--download", url, "--drive",
                                         "E=" + dir_ / "card", "--log", dir_ / "log.txt", "--trace",
                                         dir_ / "trace.jsonl", "--timeout", timeout,
                                         // every chunk is committed: no disk sync in tests
                                         "--set", "storage.commit=\"flush\""};
        // The test's own options come last, after the common ones.
        args.insert(args.end(), extra.begin(), extra.end());
        auto result = itest::run_process(args, std::chrono::seconds(60));
        Download d;
        d.status = result.status;
        d.err = result.err;
        // Checked first so that a file that was never created stays apart from an empty one.
        if (std::filesystem::exists(card_file())) {
            d.file = itest::read_file(card_file());
        }
        d.trace = itest::read_trace(dir_ / "trace.jsonl");
        d.log = itest::read_file(dir_ / "log.txt");
        return d;
    }

  private:
    // Besides the card it holds the log, the trace and the servers' folders, so one Phone is one
    // closed set of files per test or case.
    TempDir dir_;
};

// ---- nginx: ranges answered with 206 ----

TEST(DownloadNginx, AnEmptyCardGetsTheWholeFile) {
    Phone phone;
    // Declared after the phone whose folder it runs in. Locals are destroyed in reverse order, so
    // the server goes before the owner of its folder does.
    itest::Nginx nginx(phone.folder("nginx"));
    const std::string served = random_bytes(1 << 20, 1);
    nginx.serve("sm.bin", served);
    Download d = phone.download(nginx.url("sm.bin?v=1"));
    ASSERT_EQ(d.status, kCompleted) << d.err << d.log;
    EXPECT_EQ(d.file, served);
    // One entry per request with its fields parted by bars: request line, status, Range, Host and
    // Via, where a dash stands for a header that was not sent. The launcher sends a Range even for
    // an empty card, from 0, and so gets 206 and not 200.
    auto requests = nginx.requests();
    ASSERT_EQ(requests.size(), 1u);
    // Directly to the server, the request line names the path alone.
    EXPECT_EQ(requests[0], "GET /sm.bin?v=1&imsi=001010123456789&ua=launcher-sim+1.0 "
                           "HTTP/1.1|206|bytes=0-|127.0.0.1:" +
                               std::to_string(nginx.port()) + "|-");
    auto connects = d.events("tcp_connect");
    ASSERT_EQ(connects.size(), 1u);
    // Route "net" is the direct connection; the proxy test below expects "wap" in the same place.
    EXPECT_EQ(connects[0]["route"], "net");
    EXPECT_EQ(connects[0]["port"], nginx.port());
    EXPECT_EQ(d.events("download").back()["name"], "DOWNLOAD_COMPLETED");
}

// The fragment never goes on the wire, and a URL without a query gets one for the suffix.
TEST(DownloadNginx, TheFragmentStaysOnThePhoneAndAUrlWithoutAQueryGetsOne) {
    Phone phone;
    itest::Nginx nginx(phone.folder("nginx"));
    nginx.serve("sm.bin", module_bytes());
    Download d = phone.download(nginx.url("sm.bin#frag"));
    ASSERT_EQ(d.status, kCompleted) << d.err << d.log;
    EXPECT_TRUE(d.file == module_bytes());
    auto requests = nginx.requests();
    ASSERT_EQ(requests.size(), 1u);
    // Cuts the entry at its first bar, which leaves the request line. The suffix starts with a
    // question mark here, where the URL with ?v=1 in the test above got an ampersand.
    EXPECT_EQ(requests[0].substr(0, requests[0].find('|')),
              "GET /sm.bin?imsi=001010123456789&ua=launcher-sim+1.0 HTTP/1.1");
}

TEST(DownloadNginx, APartialFileIsResumedWhereItStopped) {
    Phone phone;
    itest::Nginx nginx(phone.folder("nginx"));
    nginx.serve("sm.bin", module_bytes());
    // The file ends in the middle of a 4096 byte block (30 * 4096 = 122880, and 577 more), so a
    // resume rounded to a block would show in the range asked for.
    phone.put(module_bytes().substr(0, 123457));
    Download d = phone.download(nginx.url("sm.bin?v=1"));
    ASSERT_EQ(d.status, kCompleted) << d.err << d.log;
    EXPECT_EQ(d.file, module_bytes());
    ASSERT_EQ(nginx.requests().size(), 1u);
    // Bytes 0 to 123456 are on the card, so the first one missing is 123457, and the server has
    // 176543 left to send.
    EXPECT_NE(nginx.requests()[0].find("|206|bytes=123457-|"), std::string::npos);
}

// The request asks from 300000, one past the last byte 299999, which no server can satisfy: the
// answer is 416. The launcher takes that as success here because the length on the card is the
// length served.
TEST(DownloadNginx, AWholeFileOnTheCardIsCompleteWithoutATransfer) {
    Phone phone;
    itest::Nginx nginx(phone.folder("nginx"));
    nginx.serve("sm.bin", module_bytes());
    phone.put(module_bytes());
    Download d = phone.download(nginx.url("sm.bin?v=1"));
    ASSERT_EQ(d.status, kCompleted) << d.err << d.log;
    EXPECT_EQ(d.file, module_bytes());
    EXPECT_NE(nginx.requests()[0].find("|416|"), std::string::npos);
}

TEST(DownloadNginx, AMissingFileFailsAndWritesNothing) {
    Phone phone;
    itest::Nginx nginx(phone.folder("nginx"));
    // Bytes from an earlier run have to survive the 404: neither may they be deleted nor may the
    // body of the error page land behind them.
    phone.put("partial");
    Download d = phone.download(nginx.url("missing.bin?v=1"));
    EXPECT_EQ(d.status, kFailed) << d.err;
    EXPECT_EQ(d.file, "partial");
    EXPECT_NE(nginx.requests()[0].find("|404|"), std::string::npos);
}

TEST(DownloadNginx, WritesCappedAtAFewBytesStillSendTheWholeRequest) {
    Phone phone;
    itest::Nginx nginx(phone.folder("nginx"));
    nginx.serve("sm.bin", module_bytes());
    Download d = phone.download(nginx.url("sm.bin?v=1"), {"--set", "faults.write_cap=5"});
    ASSERT_EQ(d.status, kCompleted) << d.err << d.log;
    EXPECT_EQ(d.file, module_bytes());
    // With five bytes at most per write, more than 20 writes means a request of over 100 bytes.
    // The request line alone has 65 and takes 13 writes, so the headers went out in pieces too.
    EXPECT_GT(d.events("tcp_write").size(), 20u);
}

TEST(DownloadNginx, ARefusedConnectIsRetriedAfterASecond) {
    Phone phone;
    itest::Nginx nginx(phone.folder("nginx"));
    nginx.serve("sm.bin", module_bytes());
    // The list gives results for the connects in turn: the first one gets -2 without reaching the
    // server, and the second, past the end of the list, is a real one.
    Download d = phone.download(nginx.url("sm.bin?v=1"), {"--set", "faults.connect=[-2]"});
    ASSERT_EQ(d.status, kCompleted) << d.err << d.log;
    EXPECT_EQ(d.file, module_bytes());
    auto connects = d.events("tcp_connect");
    ASSERT_EQ(connects.size(), 2u);
    EXPECT_EQ(connects[0]["injected"], true);
    // Ticks are the phone's milliseconds, so the second connect comes no earlier than one second
    // into the run.
    EXPECT_GE(connects[1]["tick"].get<int64_t>(), 1000);
}

TEST(DownloadNginx, NoNetworkResourcesFailAtOnce) {
    Phone phone;
    itest::Nginx nginx(phone.folder("nginx"));
    nginx.serve("sm.bin", module_bytes());
    // Unlike the -2 above, -1 is not tried again: the run ends as failed and nothing reaches the
    // server.
    Download d = phone.download(nginx.url("sm.bin?v=1"), {"--set", "faults.connect=[-1]"});
    EXPECT_EQ(d.status, kFailed) << d.err;
    // The file is there but empty, so it is created before the connect is tried. A missing file
    // would be nullopt and fail this check.
    EXPECT_EQ(d.file, "");
    EXPECT_TRUE(nginx.requests().empty());
}

TEST(DownloadNginx, NobodyListeningFailsAfterThreeReconnects) {
    Phone phone;
    int port = itest::free_port();
    Download d = phone.download("http://127.0.0.1:" + std::to_string(port) + "/sm.bin?v=1");
    EXPECT_EQ(d.status, kFailed) << d.err;
    // The first connect and three reconnects.
    EXPECT_EQ(d.events("tcp_connect").size(), 4u);
    EXPECT_EQ(d.file, "");
}

// A temporary file longer than the served one is of another file: the 416 empties it and the
// whole file is asked for at once, not after the watchdog.
TEST(DownloadNginx, AStaleLargerFileIsReplacedAtOnce) {
    Phone phone;
    itest::Nginx nginx(phone.folder("nginx"));
    nginx.serve("sm.bin", module_bytes());
    // 5000 bytes more than the 300000 served, so the first request asks from 305000.
    phone.put(module_bytes() + std::string(5000, 'x'));
    Download d = phone.download(nginx.url("sm.bin?v=1"));
    ASSERT_EQ(d.status, kCompleted) << d.err << d.log;
    EXPECT_TRUE(d.file == module_bytes());
    auto requests = nginx.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[0].find("|416|bytes=305000-|"), std::string::npos) << requests[0];
    EXPECT_NE(requests[1].find("|206|bytes=0-|"), std::string::npos) << requests[1];
    auto connects = d.events("tcp_connect");
    ASSERT_EQ(connects.size(), 2u);
    // Less than the second that a refused connect waits before it is tried again, so the launcher
    // went on without any delay of that kind.
    EXPECT_LT(connects[1]["tick"].get<int64_t>() - connects[0]["tick"].get<int64_t>(), 1000);
    // The 416 is a step inside one attempt: the trace must not show a failure that is then made
    // good.
    for (const auto &e : d.events("download")) {
        EXPECT_NE(e["name"], "DOWNLOAD_FAILED");
    }
}

// A card that takes no writes is found out before any request: the download ends for storage.
TEST(DownloadNginx, AReadOnlyCardCostsNoRequest) {
    Phone phone;
    itest::Nginx nginx(phone.folder("nginx"));
    nginx.serve("sm.bin", module_bytes());
    phone.put(module_bytes().substr(0, 1000));
    Download d = phone.download(nginx.url("sm.bin?v=1"), {"--set", "storage.read_only_e=true"});
    EXPECT_EQ(d.status, kFailed) << d.err;
    // The earlier bytes stay, so a card that can be written again later is able to resume.
    EXPECT_TRUE(d.file == module_bytes().substr(0, 1000));
    EXPECT_TRUE(nginx.requests().empty());
    EXPECT_TRUE(d.events("tcp_connect").empty());
    // The next line takes back(), which is undefined on an empty vector, so the test has to stop
    // here if there is no event.
    ASSERT_FALSE(d.events("download").empty());
    EXPECT_EQ(d.events("download").back()["name"], "DOWNLOAD_STORAGE_FAILED");
    EXPECT_NE(d.err.find("download failed: the card cannot take the file"), std::string::npos)
        << d.err;
}

// ---- nginx without range support: the whole file with 200 ----

TEST(DownloadNginxWithoutRanges, AnEmptyCardGetsTheWholeFile) {
    Phone phone;
    // The second argument turns range support off: the server answers a Range request with 200 and
    // the whole body from byte 0.
    itest::Nginx nginx(phone.folder("nginx"), true);
    nginx.serve("sm.bin", module_bytes());
    Download d = phone.download(nginx.url("sm.bin?v=1"));
    ASSERT_EQ(d.status, kCompleted) << d.err << d.log;
    EXPECT_EQ(d.file, module_bytes());
    EXPECT_NE(nginx.requests()[0].find("|200|bytes=0-|"), std::string::npos);
}

TEST(DownloadNginxWithoutRanges, APartialFileIsReplacedNotAppendedTo) {
    Phone phone;
    itest::Nginx nginx(phone.folder("nginx"), true);
    nginx.serve("sm.bin", module_bytes());
    // Bytes that are not the start of the served file. Had the body been written from offset 5000,
    // or had the old bytes been kept, the comparison would fail.
    phone.put(std::string(5000, 'X'));
    Download d = phone.download(nginx.url("sm.bin?v=1"));
    ASSERT_EQ(d.status, kCompleted) << d.err << d.log;
    EXPECT_EQ(d.file, module_bytes());
    EXPECT_NE(nginx.requests()[0].find("|200|bytes=5000-|"), std::string::npos);
}

// ---- tinyproxy as the operator's proxy ----

TEST(DownloadThroughProxy, TheAccessPointsProxyCarriesTheDownload) {
    Phone phone;
    itest::Nginx nginx(phone.folder("nginx"));
    itest::Tinyproxy proxy(phone.folder("proxy"));
    nginx.serve("sm.bin", module_bytes());
    // The proxy's address carries its own quotes because the setting is a string value, while the
    // port is a bare number.
    std::vector<std::string> route = {"--set", "apn.proxy=\"127.0.0.1\"", "--set",
                                      "apn.port=" + std::to_string(proxy.port())};
    // A partial file, so the test also proves that the Range header gets through the proxy.
    phone.put(module_bytes().substr(0, 1000));
    Download d = phone.download(nginx.url("sm.bin?v=1"), route);
    ASSERT_EQ(d.status, kCompleted) << d.err << d.log;
    EXPECT_EQ(d.file, module_bytes());
    auto connects = d.events("tcp_connect");
    ASSERT_EQ(connects.size(), 1u);
    EXPECT_EQ(connects[0]["route"], "wap");
    EXPECT_EQ(connects[0]["apn"], 2);
    // The socket goes to the proxy's port. That the request was still meant for nginx is checked
    // below by the Host field.
    EXPECT_EQ(connects[0]["port"], proxy.port());
    auto requests = nginx.requests();
    ASSERT_EQ(requests.size(), 1u);
    // It came through the proxy (Via), asked from the offset, for the server of the URL.
    EXPECT_NE(
        requests[0].find("|206|bytes=1000-|127.0.0.1:" + std::to_string(nginx.port()) + "|1.1 "),
        std::string::npos)
        << requests[0];
    EXPECT_NE(d.log.find("http_retest_apn{wap} host:127.0.0.1:" + std::to_string(proxy.port())),
              std::string::npos);
}

// ---- other servers: BusyBox httpd and Python's http.server ----

struct OtherServerCase {
    // Chooses the server to start, and further down which form of its printed output to look for.
    itest::StaticFileServer::Program program;
    const char *name;
    const char *resume_status; // what the server answers a request from an offset
};

// Servers that take only the origin form of the request target. BusyBox httpd resumes with
// 206; Python's http.server ignores Range, so a file cut short is written again from 0.
TEST(DownloadOtherServers, TheFileComesWholeAndAFileCutShortIsCompleted) {
    using Program = itest::StaticFileServer::Program;
    const OtherServerCase cases[] = {
        {Program::busybox_httpd, "busybox httpd", "206"},
        {Program::python_http_server, "python http.server", "200"},
    };
    // Each case has its own phone and server, so the number of connects and the printed output
    // belong to that case alone.
    for (const OtherServerCase &c : cases) {
        Phone phone;
        itest::StaticFileServer server(c.program, phone.folder("server"));
        server.serve("sm.bin", module_bytes());
        Download whole = phone.download(server.url("sm.bin?v=1"));
        ASSERT_EQ(whole.status, kCompleted) << c.name << whole.err << whole.log;
        EXPECT_TRUE(whole.file == module_bytes()) << c.name;

        // Takes the place of the complete file that the first download left. Otherwise the second
        // run would have nothing to fetch.
        phone.put(module_bytes().substr(0, 123457)); // what a cut leaves
        Download resumed = phone.download(server.url("sm.bin?v=1"));
        ASSERT_EQ(resumed.status, kCompleted) << c.name << resumed.err << resumed.log;
        EXPECT_TRUE(resumed.file == module_bytes()) << c.name;
        EXPECT_NE(resumed.log.find(std::string("http status codes[") + c.resume_status + "]"),
                  std::string::npos)
            << c.name;
        // One connect for either server: a 200 to a resume request is written from 0 out of the
        // same reply, not asked for again.
        EXPECT_EQ(resumed.events("tcp_connect").size(), 1u) << c.name;
        std::string printed = server.output();
        // Each server prints its requests in its own form, and the output covers both downloads.
        // For BusyBox the absence of a 400 matters as well, since that is how a refused request
        // target would show.
        if (c.program == Program::busybox_httpd) {
            EXPECT_NE(printed.find("url:/sm.bin"), std::string::npos) << printed;
            EXPECT_EQ(printed.find("response:400"), std::string::npos) << printed;
            // The reply covers 123457 to 299999, both included, which are the 176543 bytes that
            // were missing.
            EXPECT_NE(resumed.log.find("Content-Range: bytes 123457-299999/300000"),
                      std::string::npos);
        } else {
            EXPECT_NE(printed.find("\"GET /sm.bin?v=1&imsi=001010123456789&ua=launcher-sim+1.0 "
                                   "HTTP/1.1\" 200"),
                      std::string::npos)
                << printed;
        }
    }
}

// ---- the fault server ----

const std::string &served() {
    // Being a function, it can be called from the reply lambdas without a capture.
    return module_bytes();
}

// The rest of the file from the offset asked for, whole.
FaultScript rest_of_file(const FaultRequest &r) {
    // A negative offset is taken as 0. Cast to size_t as it is, it would become a huge number and
    // substr would throw.
    size_t first = static_cast<size_t>(std::max<int64_t>(r.offset, 0));
    return {itest::send_bytes(itest::head_206(served(), first) + served().substr(first))};
}

TEST(DownloadFaults, ConnectionsCutAtOffsetsAreResumedWithoutAByteTwice) {
    Phone phone;
    // The index counts the connections that the server has taken, so each connect of the launcher
    // moves on to the next fault.
    FaultServer server([](int index, const FaultRequest &r) -> FaultScript {
        size_t first = static_cast<size_t>(r.offset);
        std::string head = itest::head_206(served(), first);
        if (index == 0) {
            return {itest::send_bytes(head + served().substr(first, 3000)),
                    itest::close_connection()};
        }
        if (index == 1) {
            return {itest::send_bytes(head + served().substr(first, 4000)),
                    itest::reset_connection()};
        }
        if (index == 2) { // cut inside the headers
            return {itest::send_bytes(head.substr(0, 20)), itest::close_connection()};
        }
        return rest_of_file(r);
    });
    Download d = phone.download(server.url("sm.bin?v=1"));
    ASSERT_EQ(d.status, kCompleted) << d.err << d.log;
    EXPECT_EQ(d.file, served());
    // Each request starts where the bytes on the card end: 3000 came before the close, 4000 more
    // before the reset, which makes 7000. The third reply broke off in its headers and brought
    // none, so 7000 is asked for twice.
    EXPECT_EQ(server.offsets(), (std::vector<int64_t>{0, 3000, 7000, 7000}));
}

// A cut that brought bytes reconnects without using up the reconnects; four cuts in a row that
// bring none fail the attempt, and the next run resumes from what came.
TEST(DownloadFaults, FourCutsInARowWithoutBytesFailAndTheNextRunResumes) {
    Phone phone;
    // The server lives through both runs and its index goes on counting: connections 0 to 2 bring
    // 1000 bytes each, 3 to 6 bring none and use up the first run, and 7 belongs to the second
    // run.
    FaultServer server([](int index, const FaultRequest &r) -> FaultScript {
        size_t first = static_cast<size_t>(r.offset);
        std::string head = itest::head_206(served(), first);
        if (index < 3) {
            return {itest::send_bytes(head + served().substr(first, 1000)),
                    itest::close_connection()};
        }
        if (index < 7) { // cut inside the headers
            return {itest::send_bytes(head.substr(0, 20)), itest::close_connection()};
        }
        return rest_of_file(r);
    });
    Download d = phone.download(server.url("sm.bin?v=1"));
    EXPECT_EQ(d.status, kFailed) << d.err;
    // Three times 1000 bytes. The four header fragments that followed must not have been written
    // as body.
    EXPECT_EQ(d.file, served().substr(0, 3000));
    Download again = phone.download(server.url("sm.bin?v=1"));
    ASSERT_EQ(again.status, kCompleted) << again.err << again.log;
    EXPECT_EQ(again.file, served());
    // Eight connections: 0, 1000 and 2000 brought bytes, 3000 was asked for four times in vain,
    // and the last 3000 is the second run, which gets the rest in one reply.
    EXPECT_EQ(server.offsets(),
              (std::vector<int64_t>{0, 1000, 2000, 3000, 3000, 3000, 3000, 3000}));
}

// A server that resets every connection after a few hundred KB: every cut brought bytes, so
// each reconnects at once; no failure, no idle minute of the watchdog.
TEST(DownloadFaults, AServerThatResetsEveryConnectionAfterAFewHundredKBNeverFails) {
    Phone phone;
    static const std::string big = random_bytes(2 << 20, 3);
    const size_t cut = 300000;
    FaultServer server([&](int, const FaultRequest &r) -> FaultScript {
        size_t first = static_cast<size_t>(r.offset);
        std::string head = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " +
                           std::to_string(first) + "-" + std::to_string(big.size() - 1) + "/" +
                           std::to_string(big.size()) + "\r\n\r\n";
        // substr stops at the end of the file, so the last reply is shorter than the cut. It too
        // is followed by a reset, so the launcher has to count the file as complete by its length.
        return {itest::send_bytes(head + big.substr(first, cut)), itest::reset_connection()};
    });
    Download d = phone.download(server.url("sm.bin?v=1"), {"--set", "time.speed=10"});
    ASSERT_EQ(d.status, kCompleted) << d.err << d.log;
    EXPECT_TRUE(d.file == big);
    // A reset drops what the server's kernel had not sent yet, so each connection brings up to
    // the cut; each request asks from where the bytes on the card end.
    std::vector<int64_t> offsets = server.offsets();
    // The integer division gives 2097152 / 300000 = 6, which is a loose lower bound: even if each
    // connection brought its full 300000 bytes, seven would be needed.
    ASSERT_GE(offsets.size(), big.size() / cut) << ::testing::PrintToString(offsets);
    EXPECT_EQ(offsets.front(), 0);
    for (size_t i = 1; i < offsets.size(); ++i) {
        // Strictly growing offsets mean that no connection was spent without bytes. The upper
        // bound means that the launcher never asks beyond what the server can have sent, so it
        // leaves no gap.
        EXPECT_GT(offsets[i], offsets[i - 1]) << ::testing::PrintToString(offsets);
        EXPECT_LE(offsets[i] - offsets[i - 1], static_cast<int64_t>(cut));
    }
    for (const auto &e : d.events("download")) {
        EXPECT_NE(e["name"], "DOWNLOAD_FAILED");
    }
    // Ten times the phone's pace: a watchdog's minute would show as 60000 ticks.
    EXPECT_LT(d.events("download").back()["tick"].get<int64_t>(), 30000);
}

TEST(DownloadFaults, AStalledServerKeepsTheBytesThatCameForTheNextRun) {
    Phone phone;
    FaultServer server([](int index, const FaultRequest &r) -> FaultScript {
        if (index == 0) {
            // The pause of 30000 ms outlasts the run's limit of one second, so the run ends by its
            // timeout and not by anything the server does.
            return {itest::send_bytes(itest::head_206(served(), 0) + served().substr(0, 5000)),
                    itest::stall(30000)};
        }
        return rest_of_file(r);
    });
    // The empty list of extra options is there to reach the timeout parameter behind it.
    Download d = phone.download(server.url("sm.bin?v=1"), {}, "1");
    EXPECT_EQ(d.status, kTimedOut) << d.err;
    EXPECT_EQ(d.file, served().substr(0, 5000));
    Download again = phone.download(server.url("sm.bin?v=1"));
    ASSERT_EQ(again.status, kCompleted) << again.err;
    EXPECT_EQ(again.file, served());
    // The second run asks from 5000: the bytes had reached the card although the run was ended in
    // the middle of a body.
    EXPECT_EQ(server.offsets(), (std::vector<int64_t>{0, 5000}));
}

// One reply and the state of the card before and after it. The server gives the same kind of reply
// to each connection of a case, so a case that is asked again has to hold for the second request
// too.
struct FaultCase {
    const char *name;
    std::string before; // on the card at the start
    // Builds the complete bytes of a reply, headers included, from the offset that the launcher
    // asked for.
    std::function<std::string(size_t offset)> reply;
    int status;
    std::string after;   // on the card afterwards
    size_t requests = 1; // a stale file is asked for again from 0 at once, once
};

TEST(DownloadFaults, BadRepliesNeverPutBytesWhereTheyDoNotBelong) {
    // 10000 bytes on the card, so that a wrong write shows as a change to them. It is unrelated to
    // the reply heads that head_206 and head_200 build.
    const std::string head = served().substr(0, 10000);
    const FaultCase cases[] = {
        {"garbage and oversized header lines", "",
         [](size_t) {
             // A status line, junk and a 5000 byte header line come first, then a good 206 head
             // without its own status line. The -1 takes off the terminating zero that sizeof
             // counts. The junk has to be skipped and the Content-Range behind it still found.
             return "HTTP/1.1 206 Partial Content\r\nX-Junk: \x01\x02\xff\xfe\r\nX-Long: " +
                    std::string(5000, 'L') + "\r\nnot a header\r\n" +
                    itest::head_206(served(), 0)
                        .substr(sizeof "HTTP/1.1 206 Partial Content\r\n" - 1) +
                    served();
         },
         kCompleted, served()},
        {"not HTTP at all", "", [](size_t) { return std::string("SSH-2.0-OpenSSH_9.2\r\n\r\n"); },
         kFailed, ""},
        {"endless headers", head,
         [](size_t) {
             // 100 lines of 510 bytes make 51000 bytes of headers without the blank line that
             // would end them. The launcher has to give up, and none of it may be taken for body.
             std::string r = "HTTP/1.1 206 Partial Content\r\n";
             for (int i = 0; i < 100; ++i) {
                 r += "X-More: " + std::string(500, 'm') + "\r\n";
             }
             return r;
         },
         kFailed, head},
        {"404", head,
         [](size_t) { return "HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nno!"; }, kFailed,
         head},
        {"416 for another length", head,
         [](size_t) {
             // The server claims a length of 5 where the card holds 10000, so the file is emptied
             // and asked for from 0. The second request gets the same 416, which ends the run as
             // failed with an empty file: no endless loop of fresh starts.
             return "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */5\r\n\r\n";
         },
         kFailed, "", 2},
        {"416 for the whole file", served(),
         [](size_t) {
             // The total equals the length on the card, so this 416 means complete. The number is
             // what tells this case from the one before.
             return "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" +
                    std::to_string(served().size()) + "\r\n\r\n";
         },
         kCompleted, served()},
        {"chunked", "",
         [](size_t) {
             // The chunk size is hexadecimal: 10 stands for the 16 bytes that follow. Since the
             // coding is refused, neither the size lines nor the data may reach the file.
             return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n" +
                    served().substr(0, 16) + "\r\n0\r\n\r\n";
         },
         kFailed, ""},
        {"206 after the offset", head,
         [](size_t offset) {
             // Asked from 10000 it answers from 10100, which would leave a hole of 100 bytes. The
             // file is emptied and asked for from 0, the answer then starts at 100, and the run
             // fails with nothing written.
             return itest::head_206(served(), offset + 100) + served().substr(offset + 100);
         },
         kFailed, "", 2},
        {"206 from a block boundary before the offset", head,
         [](size_t offset) {
             // For 10000 the block starts at 10000 / 4096 * 4096 = 8192, so the reply repeats 1808
             // bytes that are on the card. An overlap is harmless as long as the bytes are placed
             // by Content-Range and not appended.
             size_t block = offset / 4096 * 4096;
             return itest::head_206(served(), block) + served().substr(block);
         },
         kCompleted, served()},
        {"206 that stops before the end: the rest asked for", head,
         [](size_t offset) {
             // At most 100000 bytes per reply: 10000 to 109999, 110000 to 209999, then 210000 to
             // 299999 where the minimum applies. That makes the three requests expected.
             size_t last = std::min(offset + 99999, served().size() - 1);
             return "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " +
                    std::to_string(offset) + "-" + std::to_string(last) + "/" +
                    std::to_string(served().size()) + "\r\n\r\n" +
                    served().substr(offset, last + 1 - offset);
         },
         kCompleted, served(), 3},
        {"two Content-Length values", "",
         [](size_t) {
             // The two lengths disagree, so there is no telling where the body ends, and nothing
             // of it is written.
             return "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nContent-Length: 2000\r\n\r\n" +
                    served();
         },
         kFailed, ""},
        {"a length folded onto the next line", "",
         [](size_t) {
             // The line that starts with a blank continues the one before. A reader that ignored
             // it would take 1000 as the length and call a cut file complete.
             return "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n 000\r\n\r\n" + served();
         },
         kFailed, ""},
        {"HTTP/2 in the status line", head,
         [](size_t offset) {
             // Just the version is exchanged; the range and the body are right. The refusal
             // therefore comes from the status line, and the bytes on the card stay.
             std::string r = itest::head_206(served(), offset) + served().substr(offset);
             return "HTTP/2" + r.substr(sizeof "HTTP/1.1" - 1);
         },
         kFailed, head},
        {"200 longer than its Content-Length", "",
         [](size_t) { return itest::head_200(1000) + served(); }, kCompleted,
         served().substr(0, 1000)},
        {"header lines ended by LF alone", "",
         [](size_t) {
             // Both the header lines and the blank line that ends them lack the CR. If the end of
             // the headers were not seen, no byte of the body would be written.
             return "HTTP/1.1 200 OK\nServer: bare\nContent-Length: " +
                    std::to_string(served().size()) + "\n\n" + served();
         },
         kCompleted, served()},
        {"103 early hints first", head,
         [](size_t offset) {
             // An interim reply has its own blank line but is not the answer. The launcher has to
             // read on to the 206 behind it and not take that head for body.
             return "HTTP/1.1 103 Early Hints\r\nLink: </a.css>; rel=preload\r\n\r\n" +
                    itest::head_206(served(), offset) + served().substr(offset);
         },
         kCompleted, served()},
        {"a Content-Length that disagrees with Content-Range", head,
         [](size_t offset) {
             // The range from 10000 on covers 290000 bytes, while the length says 17. The file
             // comes out whole, so Content-Range decides.
             return "HTTP/1.1 206 Partial Content\r\nContent-Length: 17\r\nContent-Range: bytes " +
                    std::to_string(offset) + "-" + std::to_string(served().size() - 1) + "/" +
                    std::to_string(served().size()) + "\r\n\r\n" + served().substr(offset);
         },
         kCompleted, served()},
    };
    for (const FaultCase &c : cases) {
        Phone phone;
        // An empty text stands for no file at all, not for an empty one, so these cases start from
        // a fresh card.
        if (!c.before.empty()) {
            phone.put(c.before);
        }
        // c is held by reference, which works because the server is destroyed at the end of each
        // round, before the case goes away.
        FaultServer server([&c](int, const FaultRequest &r) -> FaultScript {
            return {itest::send_bytes(c.reply(static_cast<size_t>(std::max<int64_t>(r.offset, 0)))),
                    itest::close_connection()};
        });
        Download d = phone.download(server.url("sm.bin?v=1"));
        EXPECT_EQ(d.status, c.status) << c.name << ": " << d.err << d.log;
        EXPECT_TRUE(d.file == c.after) << c.name; // no bytes printed on a mismatch
        EXPECT_EQ(server.requests().size(), c.requests) << c.name;
    }
}

// ---- how a download ends, told in one line and in the summary ----

struct DownloadEnd {
    // Names the case in the failure messages.
    const char *what;
    std::string url;
    std::vector<std::string> extra;
    int status;
    std::string says;           // a part of the one line on standard error
    // The two cases with a silent server need more than the default, or the run would time out at
    // 20 before the launcher's own limit of 60 seconds could name the cause.
    std::string timeout = "20"; // the phone's seconds
};

// The servers are shared by the cases, while each case downloads to a phone of its own, so no file
// is carried from one case into the next. This first phone does no download and just lends its
// folder to nginx.
TEST(DownloadReport, OneLineTellsTheOutcomeAndTheCauseOfAFailure) {
    Phone phone;
    itest::Nginx nginx(phone.folder("nginx"));
    nginx.serve("sm.bin", module_bytes());
    // Takes the request and sends nothing. The 20000 ms of real time are far longer than the 60 ms
    // in which the launcher's minute passes.
    FaultServer silent(
        [](int, const FaultRequest &) -> FaultScript { return {itest::stall(20000)}; });
    // Sends a good head and 5000 bytes before it goes silent, so it is the limit between data that
    // ends the run, not the one for the first answer.
    FaultServer stopping([](int, const FaultRequest &r) -> FaultScript {
        return {itest::send_bytes(itest::head_206(served(), static_cast<size_t>(r.offset)) +
                                  served().substr(static_cast<size_t>(r.offset), 5000)),
                itest::stall(20000)};
    });
    // One unused port for both cases: the plain URL gets as far as a refused connect, while the
    // https one is turned down by its scheme, before any connect.
    const std::string refused_port = std::to_string(itest::free_port());
    // The phone's minute passes in 60 ms: the watchdog ends a silence soon.
    const std::vector<std::string> fast = {"--set", "time.speed=1000"};
    const DownloadEnd cases[] = {
        {"complete",
         nginx.url("sm.bin?v=1"),
         {},
         kCompleted,
         "launcher-sim: download complete (1 request, "},
        {"missing",
         nginx.url("missing.bin?v=1"),
         {},
         kFailed,
         "launcher-sim: download failed: HTTP 404 (1 request, "},
        {"nobody listening",
         "http://127.0.0.1:" + refused_port + "/sm.bin",
         {},
         kFailed,
         "download failed: connection refused by 127.0.0.1:" + refused_port + " (0 requests, "},
        {"https",
         "https://127.0.0.1:" + refused_port + "/sm.bin",
         {},
         kFailed,
         "download failed: not an http:// URL (0 requests, 0 bytes received; "},
        {"no network",
         nginx.url("sm.bin?v=1"),
         {"--set", "faults.connect=[-1]"},
         kFailed,
         "download failed: vm_tcp_connect gave -1 (injected by faults.connect)"},
        {"silent server", silent.url("sm.bin"), fast, kFailed,
         "download failed: no answer within 60 s (1 request, 0 bytes received", "600"},
        {"server that stops sending", stopping.url("sm.bin"), fast, kFailed,
         "download failed: no data for 10 s (1 request, ", "600"},
    };
    for (const DownloadEnd &c : cases) {
        Phone fresh;
        Download d = fresh.download(c.url, c.extra, c.timeout);
        EXPECT_EQ(d.status, c.status) << c.what << ": " << d.err;
        // A single newline on standard error means that the outcome is the whole output, with no
        // other message beside it.
        EXPECT_EQ(std::count(d.err.begin(), d.err.end(), '\n'), 1) << c.what << ": " << d.err;
        EXPECT_NE(d.err.find(c.says), std::string::npos) << c.what << ": " << d.err;
        // Expected at each end, also where no request was made, so that the user learns what is
        // left on the card.
        EXPECT_NE(d.err.find("E:\\mre\\vesksm.tmp holds "), std::string::npos)
            << c.what << ": " << d.err;
        ASSERT_FALSE(d.trace.empty()) << c.what;
        EXPECT_EQ(d.trace.back()["event"], "summary") << c.what;
        EXPECT_EQ(d.trace.back()["download"]["outcome"],
                  c.status == kCompleted ? "completed" : "failed")
            << c.what;
    }
}

// Here the reply is a whole script and not just bytes as in FaultCase, because the slow body needs
// pauses between its bytes.
struct NamedEnd {
    const char *what;
    std::function<FaultScript(const FaultRequest &)> reply;
    std::string says;   // the cause in the one line on standard error, and in the summary
    bool keeps = false; // what came of the body stays on the card
};

// Every refusal names the server's act, on the outcome line and in the summary.
TEST(DownloadReport, EveryRefusalNamesWhatTheServerDid) {
    // Makes a reply function out of fixed bytes. They are captured by value, since the parameter
    // is gone by the time the server calls the function.
    auto answer = [](std::string bytes) {
        return [bytes](const FaultRequest &) -> FaultScript {
            return {itest::send_bytes(bytes), itest::close_connection()};
        };
    };
    // 1000 bytes, which fits the Content-Length of 1000 and the chunk size 3e8 in the cases below,
    // so a refusal cannot come from a wrong count.
    const std::string body = served().substr(0, 1000);
    // A byte every 9 s of the phone after the headers: the floor's minute passes first.
    auto drip = [](const FaultRequest &r) -> FaultScript {
        size_t first = static_cast<size_t>(std::max<int64_t>(r.offset, 0));
        FaultScript script = {
            itest::send_bytes(itest::head_206(served(), first) + served().substr(first, 10))};
        // At time.speed=100 a pause of 90 ms is 9 seconds of the phone, just under the 10 seconds
        // without data that would end the run for another cause. Twelve of them make 108 seconds,
        // well past the minute.
        for (size_t i = 0; i < 12; ++i) {
            script.push_back(itest::stall(90));
            script.push_back(itest::send_bytes(served().substr(first + 10 + i, 1)));
        }
        return script;
    };
    // Each text is the start of the cause, which may go on with figures, as in the slow body case.
    // The long header line is 2120 bytes, over the limit of 2048 that the message names.
    const NamedEnd cases[] = {
        {"a redirect",
         answer("HTTP/1.1 301 Moved Permanently\r\nLocation: http://other/path\r\n\r\n"),
         "HTTP 301 to http://other/path (redirects are not followed)"},
        {"a compressed body",
         answer("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 1000\r\n\r\n" + body),
         "Content-Encoding: gzip"},
        {"a chunked body",
         answer("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3e8\r\n" + body +
                "\r\n0\r\n\r\n"),
         "chunked transfer coding"},
        {"an HTTP/1.0 body without a length", answer("HTTP/1.0 200 OK\r\n\r\n" + body),
         "no length (HTTP/1.0 close-delimited body)"},
        {"two lengths",
         answer("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nContent-Length: 262144\r\n\r\n" + body),
         "two Content-Length values (1000 and 262144)"},
        {"a folded length", answer("HTTP/1.1 200 OK\r\nContent-Length:\r\n 1000\r\n\r\n" + body),
         "a folded header line"},
        {"a length line over 2 KB",
         answer("HTTP/1.1 200 OK\r\nContent-Length: 1000" + std::string(2100, ' ') + "\r\n\r\n" +
                body),
         "a header line over 2048 bytes"},
        {"a body below the floor", drip, "the body stalled: ", true},
    };
    for (const NamedEnd &c : cases) {
        Phone phone;
        FaultServer server([&c](int, const FaultRequest &r) { return c.reply(r); });
        // 600 seconds of the phone are 6 real ones at this speed, and leave the slow body the time
        // to be refused before the run is ended.
        Download d = phone.download(server.url("sm.bin?v=1"), {"--set", "time.speed=100"}, "600");
        EXPECT_EQ(d.status, kFailed) << c.what << ": " << d.err;
        EXPECT_NE(d.err.find("launcher-sim: download failed: " + c.says), std::string::npos)
            << c.what << ": " << d.err;
        ASSERT_FALSE(d.trace.empty()) << c.what;
        // Searching backwards from position 0 can match at the very start alone, so this asks
        // whether the cause begins with the text.
        EXPECT_EQ(d.trace.back()["download"]["cause"].get<std::string>().rfind(c.says, 0), 0u)
            << c.what;
        EXPECT_NE(d.log.find(c.says), std::string::npos) << c.what << ": the log line names it";
        // The next check reads the size through the optional, which must not be empty then.
        ASSERT_TRUE(d.file) << c.what;
        // How much of the slow body arrives is a matter of timing, so any beginning of the served
        // file will do. In the other cases the file has to be empty.
        EXPECT_TRUE(d.file == (c.keeps ? served().substr(0, d.file->size()) : ""))
            << c.what << ": nothing written but what came of the body";
    }
}

// A URL that can never be fetched is named for what is wrong with it, before any connect.
TEST(DownloadReport, AUrlThatCannotBeUsedIsNamedAndTriedNoMore) {
    // The three URLs fail for different parts: the form of the host, the port and the scheme.
    const struct {
        std::string url;
        std::string says;
    } cases[] = {
        {"http://[::1]:8080/sm.bin", "an IPv6 address (the phone's TCP takes IPv4 and names)"},
        {"http://127.0.0.1:0/sm.bin", "a port outside 1 to 65535"},
        {"https://127.0.0.1/sm.bin", "not an http:// URL"},
    };
    for (const auto &c : cases) {
        Phone phone;
        Download d = phone.download(c.url);
        EXPECT_EQ(d.status, kFailed) << c.url << ": " << d.err;
        // The count in brackets follows the cause directly, so the message has to end where
        // expected and no request may have been made.
        EXPECT_NE(d.err.find("download failed: " + c.says + " (0 requests, 0 bytes received"),
                  std::string::npos)
            << c.url << ": " << d.err;
        EXPECT_TRUE(d.events("tcp_connect").empty()) << c.url;
    }
}

TEST(DownloadReport, TheSummaryAsJsonTellsARefusedConnectApartFromTheFileItLeft) {
    Phone phone;
    // Seven bytes, which the summary has to report further down as file_bytes although this run
    // received nothing.
    phone.put("partial");
    const std::string port = std::to_string(itest::free_port());
    // With --quiet the line on standard error goes away, so the JSON file has to carry the outcome
    // by itself.
    Download d = phone.download("http://127.0.0.1:" + port + "/sm.bin",
                                {"--quiet", "--summary-json", phone.folder("summary.json")});
    EXPECT_EQ(d.status, kFailed) << d.err;
    EXPECT_EQ(d.err, "") << "--quiet";
    auto summary = nlohmann::json::parse(itest::read_file(phone.folder("summary.json")));
    // Compares the whole object, so a key added to "end" fails the test as well. Status 4 is the
    // exit status kFailed.
    EXPECT_EQ(summary["end"], (nlohmann::json{{"reason", "download_failed"}, {"status", 4}}));
    // The first connect and three reconnects, all four counted as refused and none as a name that
    // could not be resolved.
    EXPECT_EQ(summary["network"]["connects"], 4);
    EXPECT_EQ(summary["network"]["connects_refused"], 4);
    EXPECT_EQ(summary["network"]["names_not_resolved"], 0);
    EXPECT_EQ(summary["network"]["requests"], 0);
    EXPECT_EQ(summary["download"]["outcome"], "failed");
    EXPECT_EQ(summary["download"]["cause"], "connection refused by 127.0.0.1:" + port);
    EXPECT_EQ(summary["download"]["file"], "E:\\mre\\vesksm.tmp");
    EXPECT_EQ(summary["download"]["file_bytes"], 7);
    // The real reason of each failed connect is traced apart from the event that the launcher is
    // given.
    auto failed = d.events("tcp_connect_failed");
    ASSERT_EQ(failed.size(), 4u);
    EXPECT_EQ(failed[0]["cause"], "refused");
    EXPECT_EQ(failed[0]["why"], "connect: ECONNREFUSED");
    EXPECT_EQ(d.events("tcp_event")[0]["name"], "VM_TCP_EVT_HOST_NOT_FOUND")
        << "the launcher sees the phone's one event for a failed connect";
}

} // namespace download_test
