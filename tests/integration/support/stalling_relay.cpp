#include "support/stalling_relay.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "support/loopback.h"

namespace itest {

namespace stalling_relay_detail {

using Clock = std::chrono::steady_clock;

// Milliseconds into the connection's life at which it may pass bytes again, or now when it is
// not stalled.
int64_t open_again_at(const LinkShape &shape, int64_t now_ms) {
    if (now_ms < shape.first_stall_ms) {
        return now_ms;
    }
    int64_t into = (now_ms - shape.first_stall_ms) % shape.period_ms;
    return into < shape.stall_ms ? now_ms + (shape.stall_ms - into) : now_ms;
}

} // namespace stalling_relay_detail

StallingRelay::StallingRelay(int upstream_port, LinkShape shape)
    : upstream_port_(upstream_port), shape_(shape),
      listener_(16, "stalling relay", [this](int phone, int) { serve(phone); }) {}

// Both directions in one loop: the phone's bytes pass at once; the server's are read only as
// the link's rate allows, and not at all while it stalls, so the server's own writes wait.
void StallingRelay::serve(int phone) {
    using stalling_relay_detail::Clock;
    ++connections_;
    int server = connect_loopback(upstream_port_);
    const Clock::time_point start = Clock::now();
    // Pieces of a twentieth of a second's worth keep the pace smooth.
    const size_t piece = shape_.bytes_per_second / 20 > 0 ? shape_.bytes_per_second / 20 : 1;
    double sent = 0; // bytes the link has passed toward the phone
    char buffer[65536];
    bool phone_open = server >= 0;
    bool server_open = server >= 0;
    while (!listener_.stopping() && server_open) {
        int64_t now =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        int64_t paced = static_cast<int64_t>(sent * 1000 / shape_.bytes_per_second);
        int64_t ready = std::max(stalling_relay_detail::open_again_at(shape_, now), paced);
        bool may_pass = ready <= now;
        pollfd fds[3] = {{phone, static_cast<short>(phone_open ? POLLIN : 0), 0},
                         {server, static_cast<short>(may_pass ? POLLIN : 0), 0},
                         {listener_.wake_fd(), POLLIN, 0}};
        int wait = may_pass ? 100 : static_cast<int>(std::min<int64_t>(ready - now, 100));
        if (poll(fds, 3, wait) < 0) {
            break;
        }
        if (phone_open && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            ssize_t n = recv(phone, buffer, sizeof buffer, 0);
            if (n <= 0) {
                phone_open = false; // the phone has closed: the server's answer may still run
                shutdown(server, SHUT_WR);
                break;
            }
            send(server, buffer, static_cast<size_t>(n), MSG_NOSIGNAL);
        }
        if (may_pass && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            ssize_t n = recv(server, buffer, std::min(piece, sizeof buffer), 0);
            if (n <= 0) {
                server_open = false;
                break;
            }
            for (ssize_t at = 0; at < n;) {
                ssize_t put = send(phone, buffer + at, static_cast<size_t>(n - at), MSG_NOSIGNAL);
                if (put <= 0) {
                    server_open = false;
                    break;
                }
                at += put;
            }
            sent += static_cast<double>(n);
            bytes_ += static_cast<uint64_t>(n);
        }
    }
    close(phone);
    if (server >= 0) {
        close(server);
    }
}

} // namespace itest
