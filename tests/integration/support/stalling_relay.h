// A slow link of the tests' own on 127.0.0.1: a relay to a server on another local port that
// passes the server's bytes at a given rate and stalls each connection for a while, again and
// again, as a mobile link does. The phone's bytes go to the server as they come. It runs on
// threads of the test process (a LoopbackServer) and stops in its destructor.
#pragma once

#include <atomic>
#include <cstdint>

#include "support/loopback.h"

namespace itest {

struct LinkShape {
    uint32_t bytes_per_second = 32768;
    int first_stall_ms = 3000; // of each connection, from its accept
    int stall_ms = 15000;
    int period_ms = 45000; // from the start of one stall to the next
};

class StallingRelay {
  public:
    StallingRelay(int upstream_port, LinkShape shape);
    StallingRelay(const StallingRelay &) = delete;
    StallingRelay &operator=(const StallingRelay &) = delete;

    int port() const { return listener_.port(); }
    int connections() const { return connections_; }
    uint64_t bytes_passed() const { return bytes_; } // from the server to the phone

  private:
    void serve(int phone);

    int upstream_port_;
    LinkShape shape_;
    std::atomic<int> connections_{0};
    std::atomic<uint64_t> bytes_{0};
    LoopbackServer listener_; // last: its destructor ends the connections before the rest goes
};

} // namespace itest
