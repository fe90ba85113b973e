// Sockets on 127.0.0.1, and the frame of the tests' own servers there (the fault server, the
// stalling relay): a listener on a free port whose every connection is served on a thread of
// its own, so that a stall holds up no other, until the destructor wakes and joins them all.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace itest {

// The address of port on 127.0.0.1.
sockaddr_in loopback_address(int port);
// A socket connected to 127.0.0.1:port, or -1.
int connect_loopback(int port);
// A socket listening on a free port of 127.0.0.1, its port in *port, or -1.
int listen_loopback(int backlog, int *port);

class LoopbackServer {
  public:
    // serve(fd, index) serves the connection accepted as the index-th (from 0) and closes fd.
    // what names the server in the error thrown when it cannot listen.
    using Serve = std::function<void(int fd, int index)>;
    LoopbackServer(int backlog, const std::string &what, Serve serve);
    LoopbackServer(const LoopbackServer &) = delete;
    LoopbackServer &operator=(const LoopbackServer &) = delete;
    ~LoopbackServer();

    int port() const { return port_; }
    // True once the destructor has begun: a connection's thread ends what it does.
    bool stopping() const { return stopping_; }
    // Readable once the destructor has begun, for a connection's own polls.
    int wake_fd() const { return wake_[0]; }
    // Waits until fd has events (or hangs up) or the destructor begins, at most ms (-1: no
    // limit); false when it is stopping or the time ran out.
    bool wait(int fd, short events, int ms) const;

  private:
    void run();

    Serve serve_;
    int listen_fd_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::vector<std::thread> connections_;
    std::thread thread_;
};

} // namespace itest
