/*
 * Opens sockets on the loopback address and runs an accept loop that gives each connection a
 * thread. The constructor sets up the listener and a wake pipe before it starts the accepting
 * thread. The pipe and the stopping flag are shared by all threads: wait() polls the pipe beside
 * the socket, so the destructor can end waits that have no time limit and then join the threads.
 */
#include "support/loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace itest {

sockaddr_in loopback_address(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

int connect_loopback(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = loopback_address(port);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int listen_loopback(int backlog, int *port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the kernel choose a free port, and getsockname then reads the choice back into
    // addr.
    sockaddr_in addr = loopback_address(0);
    socklen_t len = sizeof addr;
    if (fd >= 0 && (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
                    listen(fd, backlog) != 0 ||
                    getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0)) {
        close(fd);
        return -1;
    }
    *port = ntohs(addr.sin_port);
    return fd;
}

LoopbackServer::LoopbackServer(int backlog, const std::string &what, Serve serve)
    : serve_(std::move(serve)) {
    listen_fd_ = listen_loopback(backlog, &port_);
    if (listen_fd_ < 0 || pipe2(wake_, O_CLOEXEC) != 0) {
        throw std::runtime_error(what + " cannot listen");
    }
    thread_ = std::thread([this] { run(); });
}

LoopbackServer::~LoopbackServer() {
    // The flag is set before the byte is written, so a thread woken by the pipe already sees it.
    // Nothing here reads the byte, which keeps the pipe readable for all the threads that poll it.
    stopping_ = true;
    [[maybe_unused]] ssize_t n = write(wake_[1], "x", 1);
    // The accepting thread is joined first because it appends to connections_, which must not
    // change during the loop below.
    thread_.join();
    for (std::thread &t : connections_) {
        t.join();
    }
    close(listen_fd_);
    close(wake_[0]);
    close(wake_[1]);
}

bool LoopbackServer::wait(int fd, short events, int ms) const {
    pollfd fds[2] = {{fd, events, 0}, {wake_[0], POLLIN, 0}};
    int n = poll(fds, 2, ms);
    // poll reports a hang-up or an error even when not asked to; they count as ready so that the
    // caller's next call on the socket finds out.
    return n > 0 && !stopping_ && (fds[0].revents & (events | POLLHUP | POLLERR)) != 0;
}

void LoopbackServer::run() {
    for (int index = 0; !stopping_; ++index) {
        if (!wait(listen_fd_, POLLIN, -1)) {
            return;
        }
        int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            connections_.emplace_back([this, fd, index] { serve_(fd, index); });
        }
    }
}

} // namespace itest
