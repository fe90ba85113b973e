/*
 * Plays a scripted HTTP exchange on each accepted connection. The listener calls serve() on a
 * thread per connection; it reads the request head, records it, asks the handler for a script and
 * carries out the steps in order before closing the socket. Handlers can therefore run at the same
 * time on several threads and must guard what they share. The recorded requests are under a mutex
 * and the byte counter is atomic, so the test can read both while connections are running.
 */
#include "support/fault_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace itest {

namespace fault_server_detail {

// The limit for one wait, not for a whole request or reply: each wait for more input or for room
// to send starts it anew.
constexpr int kRequestWaitMs = 5000;
constexpr size_t kRequestMax = 16384;
// Room for a crowd of phones that connect at the same moment.
constexpr int kBacklog = 128;

// The key begins with the line break, so it matches only at the start of a header line, and it is
// case-sensitive. stoll stops at the dash: "bytes=500-" gives 500.
int64_t range_offset(const std::string &head) {
    const std::string key = "\r\nRange: bytes=";
    size_t at = head.find(key);
    if (at == std::string::npos) {
        return -1;
    }
    return std::stoll(head.substr(at + key.size()));
}

} // namespace fault_server_detail

FaultStep send_bytes(std::string bytes) {
    return {FaultStep::kSend, std::move(bytes), 0, {}};
}
FaultStep stall(int ms) {
    return {FaultStep::kStall, "", ms, {}};
}
FaultStep close_connection() {
    return {FaultStep::kClose, "", 0, {}};
}
FaultStep reset_connection() {
    return {FaultStep::kReset, "", 0, {}};
}
FaultStep await_close(int ms) {
    return {FaultStep::kAwaitClose, "", ms, {}};
}
FaultStep call(std::function<void()> fn) {
    return {FaultStep::kCall, "", 0, std::move(fn)};
}

// Builds only the head; the body is a send step of its own. For a file of 10 bytes and first = 4
// it announces a length of 6 and the range 4-9/10. first must lie below the file's size, and each
// header line in extra must bring its own line end.
std::string head_206(const std::string &file, size_t first, const std::string &extra) {
    return "HTTP/1.1 206 Partial Content\r\nContent-Length: " +
           std::to_string(file.size() - first) + "\r\nContent-Range: bytes " +
           std::to_string(first) + "-" + std::to_string(file.size() - 1) + "/" +
           std::to_string(file.size()) + "\r\n" + extra + "\r\n";
}

// The length is only announced; nothing ties it to the bytes a script then sends.
std::string head_200(size_t length, const std::string &extra) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\n" + extra + "\r\n";
}

// The listener is built after the other members, because a connection can reach serve() as soon as
// its thread runs.
FaultServer::FaultServer(Handler handler)
    : handler_(std::move(handler)), listener_(fault_server_detail::kBacklog, "fault server",
                                              [this](int fd, int index) { serve(fd, index); }) {}

std::string FaultServer::url(const std::string &path) const {
    return "http://127.0.0.1:" + std::to_string(port()) + "/" + path;
}

std::vector<FaultRequest> FaultServer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

// The order is that in which the request heads were complete, which can differ from the connection
// index.
std::vector<int64_t> FaultServer::offsets() const {
    std::vector<int64_t> out;
    for (const FaultRequest &r : requests()) {
        out.push_back(r.offset);
    }
    return out;
}

void FaultServer::serve(int fd, int index) {
    FaultRequest request;
    char buffer[4096];
    // The whole head is searched again after each read, so an end marker split between two reads
    // is still found.
    while (request.head.find("\r\n\r\n") == std::string::npos &&
           request.head.size() < fault_server_detail::kRequestMax) {
        // A timeout or a stopping server drops the connection before the request is recorded or
        // the handler asked.
        if (!listener_.wait(fd, POLLIN, fault_server_detail::kRequestWaitMs)) {
            close(fd);
            return;
        }
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            close(fd);
            return;
        }
        request.head.append(buffer, static_cast<size_t>(n));
    }
    request.offset = fault_server_detail::range_offset(request.head);
    {
        // The lock is released before the handler runs, so a handler may call requests() or
        // offsets() without a deadlock.
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
    }
    for (const FaultStep &step : handler_(index, request)) {
        if (listener_.stopping()) {
            break;
        }
        if (step.kind == FaultStep::kSend) {
            size_t sent = 0;
            // The send does not block, so a client that reads nothing cannot hold the thread:
            // waiting for room is left to wait(), which the destructor can interrupt. A partial
            // send moves the offset on and EAGAIN leads to another wait. The breaks inside leave
            // only this loop, and the next step of the script still follows.
            while (sent < step.bytes.size()) {
                if (!listener_.wait(fd, POLLOUT, fault_server_detail::kRequestWaitMs)) {
                    break;
                }
                ssize_t n = ::send(fd, step.bytes.data() + sent, step.bytes.size() - sent,
                                   MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n < 0 && errno != EAGAIN) {
                    break; // the launcher has gone
                }
                sent += n > 0 ? static_cast<size_t>(n) : 0;
                bytes_sent_ += n > 0 ? static_cast<uint64_t>(n) : 0;
            }
        } else if (step.kind == FaultStep::kStall) {
            // Only the wake pipe is polled, so a client that hangs up does not shorten the stall,
            // while the destructor does.
            pollfd wake = {listener_.wake_fd(), POLLIN, 0};
            poll(&wake, 1, step.ms);
        } else if (step.kind == FaultStep::kAwaitClose) {
            auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(step.ms);
            while (std::chrono::steady_clock::now() < deadline) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                // The cast rounds down, so 0.4 ms left would become a poll of 0 that spins; adding
                // 1 makes it a real wait. Received data is dropped and the loop goes on until the
                // peer closes, an error occurs or time is up.
                if (!listener_.wait(fd, POLLIN, static_cast<int>(left.count()) + 1) ||
                    recv(fd, buffer, sizeof buffer, 0) <= 0) {
                    break;
                }
            }
        } else if (step.kind == FaultStep::kCall) {
            if (step.call) {
                step.call();
            }
        } else if (step.kind == FaultStep::kReset) {
            // Lingering for zero seconds makes the close below discard unsent data and send a
            // reset in place of an orderly end.
            linger hard = {1, 0};
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            break;
        } else {
            break;
        }
    }
    close(fd);
}

} // namespace itest
