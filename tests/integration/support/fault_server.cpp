#include "support/fault_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

namespace itest {

namespace fault_server_detail {

constexpr int kRequestWaitMs = 5000;
constexpr size_t kRequestMax = 16384;
// Room for a crowd of phones that connect at the same moment.
constexpr int kBacklog = 128;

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

std::string head_206(const std::string &file, size_t first, const std::string &extra) {
    return "HTTP/1.1 206 Partial Content\r\nContent-Length: " +
           std::to_string(file.size() - first) + "\r\nContent-Range: bytes " +
           std::to_string(first) + "-" + std::to_string(file.size() - 1) + "/" +
           std::to_string(file.size()) + "\r\n" + extra + "\r\n";
}

std::string head_200(size_t length, const std::string &extra) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\n" + extra + "\r\n";
}

FaultServer::FaultServer(Handler handler) : handler_(std::move(handler)) {
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) ||
        listen(listen_fd_, fault_server_detail::kBacklog) ||
        getsockname(listen_fd_, reinterpret_cast<sockaddr *>(&addr), &len) ||
        pipe2(wake_, O_CLOEXEC)) {
        throw std::runtime_error("fault server cannot listen");
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { run(); });
}

FaultServer::~FaultServer() {
    stopping_ = true;
    [[maybe_unused]] ssize_t n = write(wake_[1], "x", 1);
    thread_.join();
    for (std::thread &t : connections_) {
        t.join();
    }
    close(listen_fd_);
    close(wake_[0]);
    close(wake_[1]);
}

std::string FaultServer::url(const std::string &path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + path;
}

std::vector<FaultRequest> FaultServer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::vector<int64_t> FaultServer::offsets() const {
    std::vector<int64_t> out;
    for (const FaultRequest &r : requests()) {
        out.push_back(r.offset);
    }
    return out;
}

bool FaultServer::wait(int fd, short events, int ms) {
    pollfd fds[2] = {{fd, events, 0}, {wake_[0], POLLIN, 0}};
    int n = poll(fds, 2, ms);
    return n > 0 && !stopping_ && (fds[0].revents & (events | POLLHUP | POLLERR)) != 0;
}

void FaultServer::run() {
    for (int index = 0; !stopping_; ++index) {
        if (!wait(listen_fd_, POLLIN, -1)) {
            return;
        }
        int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            connections_.emplace_back([this, fd, index] { serve(fd, index); });
        }
    }
}

void FaultServer::serve(int fd, int index) {
    FaultRequest request;
    char buffer[4096];
    while (request.head.find("\r\n\r\n") == std::string::npos &&
           request.head.size() < fault_server_detail::kRequestMax) {
        if (!wait(fd, POLLIN, fault_server_detail::kRequestWaitMs)) {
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
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
    }
    for (const FaultStep &step : handler_(index, request)) {
        if (stopping_) {
            break;
        }
        if (step.kind == FaultStep::kSend) {
            size_t sent = 0;
            while (sent < step.bytes.size()) {
                if (!wait(fd, POLLOUT, fault_server_detail::kRequestWaitMs)) {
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
            pollfd wake = {wake_[0], POLLIN, 0};
            poll(&wake, 1, step.ms);
        } else if (step.kind == FaultStep::kAwaitClose) {
            auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(step.ms);
            while (std::chrono::steady_clock::now() < deadline) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                if (!wait(fd, POLLIN, static_cast<int>(left.count()) + 1) ||
                    recv(fd, buffer, sizeof buffer, 0) <= 0) {
                    break;
                }
            }
        } else if (step.kind == FaultStep::kCall) {
            if (step.call) {
                step.call();
            }
        } else if (step.kind == FaultStep::kReset) {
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
