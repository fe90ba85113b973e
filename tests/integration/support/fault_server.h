// An HTTP server of the tests' own on 127.0.0.1 that misbehaves on purpose. Each connection
// reads one request head, then follows the script that the test's handler gives for it:
// send bytes, stall, close, or reset. It runs on threads of the test process (a
// LoopbackServer) and stops in its destructor.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "support/loopback.h"

namespace itest {

struct FaultStep {
    enum Kind { kSend, kStall, kClose, kReset, kAwaitClose, kCall } kind = kClose;
    std::string bytes;          // kSend
    int ms = 0;                 // kStall, kAwaitClose
    std::function<void()> call; // kCall
};
using FaultScript = std::vector<FaultStep>;

FaultStep send_bytes(std::string bytes);
FaultStep stall(int ms);      // the connection stays open and silent
FaultStep close_connection(); // an orderly close (also the end of every script)
FaultStep reset_connection(); // RST
// Reads and drops what the launcher sends until it closes the connection (at most ms).
FaultStep await_close(int ms);
// Runs fn on the server's thread at this point of the script (after the launcher has closed,
// say), to change the launcher's world at a known moment.
FaultStep call(std::function<void()> fn);

// What a request asked for.
struct FaultRequest {
    std::string head;    // the request line and headers
    int64_t offset = -1; // from "Range: bytes=N-", -1 without one
};

class FaultServer {
  public:
    // handler(connection index from 0, the request) gives the script for that connection.
    using Handler = std::function<FaultScript(int index, const FaultRequest &request)>;

    explicit FaultServer(Handler handler);
    FaultServer(const FaultServer &) = delete;
    FaultServer &operator=(const FaultServer &) = delete;

    int port() const { return listener_.port(); }
    std::string url(const std::string &path) const;
    std::vector<FaultRequest> requests() const;
    std::vector<int64_t> offsets() const;
    // Bytes handed to the kernel for every connection so far, headers included: what went
    // onto the wire.
    uint64_t bytes_sent() const { return bytes_sent_; }

  private:
    void serve(int fd, int index);

    Handler handler_;
    std::atomic<uint64_t> bytes_sent_{0};
    mutable std::mutex mutex_;
    std::vector<FaultRequest> requests_;
    LoopbackServer listener_; // last: its destructor ends the connections before the rest goes
};

// Replies built from the file that stands for the store module.
std::string head_206(const std::string &file, size_t first, const std::string &extra = "");
std::string head_200(size_t length, const std::string &extra = "");

} // namespace itest
