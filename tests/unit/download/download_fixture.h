// A download on the scripted network and the manual clock: the card folder, the peer, the
// client's events with the time each came, and replies built from a served file.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "download/http_download.h"
#include "net/scripted_peer.h"
#include "platform/vm_platform.h"
#include "support/drive_folders.h"
#include "support/test_host.h"

namespace test {

inline const char kUrl[] = "http://store.example/sm?x=1";
inline const char kTarget[] = "/sm?x=1"; // what the request line names on the direct route
inline const char kPath[] = "E:\\mre\\vesksm.tmp";
inline const char kRequestTail[] = "&imsi=001010123456789&ua=launcher-sim+1.0";

// One report the client received, with the clock at that moment.
struct Seen {
    DownloadEvent event;
    uint64_t at;
    int32_t done;
    int32_t total;
    DownloadCause cause;
    HttpReason reason;
    std::string detail;
    bool over;
};

class DownloadTest : public ::testing::Test {
  protected:
    DownloadTest() : host(folders.profile()) {
        std::filesystem::create_directories(folders.card / "mre");
        seen().clear();
        on_event() = nullptr;
        clock() = &host.rt().scheduler;
    }
    ~DownloadTest() override {
        http_download_reset();
        on_event() = nullptr;
        clock() = nullptr;
    }

    // Registers the launcher (nothing else of it runs) and starts a download.
    void start(const char *url = kUrl, int32_t resume = 1) {
        vm_platform_forget_ops(); // operations a test replaced are looked up afresh
        host.start();
        http_download(url, kPath, record, resume);
        host.settle();
    }

    host::net::ScriptedPeer &peer() { return host.rt().tcp.scripted_peer(); }
    // The peer sends bytes on the newest connection, and what they cause runs.
    void reply(const std::string &bytes) {
        peer().send(bytes);
        host.settle();
    }
    void close_by_peer() {
        peer().close();
        host.settle();
    }

    std::optional<std::string> file() const {
        return DriveFolders::read(folders.card / "mre" / "vesksm.tmp");
    }
    void put_file(const std::string &bytes) const {
        DriveFolders::write(folders.card / "mre" / "vesksm.tmp", bytes);
    }

    // The request the launcher sends for the bytes from offset on, directly to the server (a
    // proxy gets the whole URL as the target).
    static std::string request(int32_t offset, const std::string &target = kTarget,
                               const std::string &host_line = "store.example:80") {
        return "GET " + target + kRequestTail + " HTTP/1.1\r\nHost: " + host_line +
               "\r\nRange: bytes=" + std::to_string(offset) + "-\r\n\r\n";
    }
    // A 206 answer with body bytes of file from first on.
    static std::string partial(const std::string &file, size_t first,
                               size_t count = std::string::npos) {
        std::string body = file.substr(first, count);
        return "HTTP/1.1 206 Partial Content\r\nContent-Length: " +
               std::to_string(file.size() - first) + "\r\nContent-Range: bytes " +
               std::to_string(first) + "-" + std::to_string(file.size() - 1) + "/" +
               std::to_string(file.size()) + "\r\n\r\n" + body;
    }

    std::vector<DownloadEvent> events() const {
        std::vector<DownloadEvent> out;
        for (const Seen &s : seen()) {
            out.push_back(s.event);
        }
        return out;
    }
    size_t count(DownloadEvent event) const {
        size_t n = 0;
        for (const Seen &s : seen()) {
            n += s.event == event ? 1 : 0;
        }
        return n;
    }
    // Times at which the event came.
    std::vector<uint64_t> times(DownloadEvent event) const {
        std::vector<uint64_t> out;
        for (const Seen &s : seen()) {
            if (s.event == event) {
                out.push_back(s.at);
            }
        }
        return out;
    }
    size_t live_timers() { return host.rt().scheduler.live_timers(); }
    // Trace events of the given name on one connection.
    size_t traced(const std::string &name, int32_t handle) const {
        size_t n = 0;
        for (const auto &e : host.events(name)) {
            n += e.value("handle", -100) == handle ? 1 : 0;
        }
        return n;
    }

    static std::vector<Seen> &seen() {
        static std::vector<Seen> s;
        return s;
    }
    // Runs inside the client's callback, after the report is recorded.
    static std::function<void(DownloadEvent)> &on_event() {
        static std::function<void(DownloadEvent)> f;
        return f;
    }
    // The last report of an event.
    std::optional<Seen> last(DownloadEvent event) const {
        for (auto it = seen().rbegin(); it != seen().rend(); ++it) {
            if (it->event == event) {
                return *it;
            }
        }
        return std::nullopt;
    }
    static host::Scheduler *&clock() {
        static host::Scheduler *c = nullptr;
        return c;
    }
    static void record(const DownloadReport *report) {
        seen().push_back({report->event, clock()->now(), report->done_size, report->total_size,
                          report->cause, report->reason, report->detail, report->over});
        if (on_event()) {
            on_event()(report->event);
        }
    }

    DriveFolders folders;
    TestHost host;
};

} // namespace test
