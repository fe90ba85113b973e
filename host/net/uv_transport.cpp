/*
 * Carries TCP connections for a service over a libuv loop: it looks up a name, connects to the
 * first address found, then passes bytes both ways and reports to the service. Control runs from
 * open through on_resolved and on_connected to the read and write callbacks, which reach their
 * connection through the data pointers set here. shut cuts a connection off from the service at
 * once, while its memory stays until libuv has finished with it. No callback touches its
 * connection after a report, so the service can shut it from inside one.
 */
#include "net/uv_transport.h"

#include <uv.h>

#include <memory>
#include <string>
#include <vector>

namespace host::net {

namespace {

constexpr size_t kReadChunk = 64 * 1024;
// A read that fills less than this of its buffer is copied into a piece of its own size, so a
// peer that sends a byte at a time cannot make the queue hold 64 KiB a byte.
constexpr size_t kHandOverAtLeast = kReadChunk / 2;
// Writes are refused while this much is still queued for the peer.
constexpr size_t kWriteHighWater = 256 * 1024;

// One socket. It outlives its handle in the service: libuv may still report on it until the
// close has completed and a pending name lookup has come back.
struct UvConnection {
    TcpService *service = nullptr; // null once shut: nothing is reported any more
    int32_t handle = 0;
    uv_getaddrinfo_t lookup{};
    uv_connect_t connect_req{};
    uv_tcp_t tcp{};
    bool lookup_pending = false;
    // Set once uv_tcp_init has succeeded, before the connect completes. From then on the handle
    // has to go through uv_close and on_closed before its memory can be freed.
    bool tcp_started = false;
    bool tcp_closed = false;
    // Bytes given to uv_write whose on_written has not come yet.
    size_t queued = 0;
    // The buffer of the next read; a read that fills most of it hands it to the service.
    std::unique_ptr<uint8_t[]> buffer;

    // Called from shut, on_resolved and on_closed, so whichever comes last frees the connection.
    // When shut comes during a lookup, lookup_pending is still true and nothing is freed until
    // on_resolved clears it and calls again. The caller must not touch the connection afterwards.
    void delete_when_done() {
        if (service == nullptr && !lookup_pending && (!tcp_started || tcp_closed)) {
            delete this;
        }
    }
};

// Owns the bytes of one write. libuv keeps a pointer to them, not a copy, so they must stay in
// place until on_written deletes the request.
struct WriteRequest {
    uv_write_t req{};
    UvConnection *connection = nullptr;
    std::vector<char> bytes;
};

std::string error_text(const char *what, int status) {
    return std::string(what) + ": " + uv_err_name(status);
}

// A failed connect as the service tells it: a name lookup that failed is a name that does
// not resolve, whatever the resolver's reason.
ConnectFailure connect_failure(int status) {
    // Only connect statuses and uv_tcp_connect errors come here, so UV_ETIMEDOUT gives Other; the
    // lookup paths pass NotResolved themselves.
    return status == UV_ECONNREFUSED ? ConnectFailure::Refused : ConnectFailure::Other;
}

class UvTransport final : public TcpTransport {
  public:
    UvTransport(TcpService &service, uv_loop_t *loop) : service_(service), loop_(loop) {}
    ~UvTransport() override {
        while (!connections_.empty()) {
            // shut takes the entry out of the map, which is what ends this loop. A connection with
            // a lookup or close under way is deleted by a later callback, so the loop has to keep
            // running for that.
            shut(connections_.begin()->first);
        }
    }

    void open(int32_t handle, const std::string &host, int32_t port, int32_t) override {
        auto *c = new UvConnection;
        c->service = &service_;
        c->handle = handle;
        c->lookup.data = c;
        connections_[handle] = c;
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        std::string service_port = std::to_string(port);
        c->lookup_pending = true;
        // libuv copies the name, the port text and the hints, so these locals may go when open
        // returns.
        int status = uv_getaddrinfo(loop_, &c->lookup, on_resolved, host.c_str(),
                                    service_port.c_str(), &hints);
        // The lookup did not start and on_resolved will not come, so the failure is reported from
        // inside open. The connection stays in the map until shut.
        if (status != 0) {
            c->lookup_pending = false;
            service_.on_connect_failed(handle, ConnectFailure::NotResolved,
                                       error_text("resolve", status));
        }
    }

    void send(int32_t handle, const uint8_t *data, size_t len) override {
        UvConnection *c = find(handle);
        if (c == nullptr || !c->tcp_started) {
            return;
        }
        auto *request = new WriteRequest;
        request->connection = c;
        request->bytes.assign(data, data + len);
        request->req.data = request;
        uv_buf_t buf = uv_buf_init(request->bytes.data(), static_cast<unsigned>(len));
        c->queued += len;
        int status =
            uv_write(&request->req, reinterpret_cast<uv_stream_t *>(&c->tcp), &buf, 1, on_written);
        // A write refused here gets no on_written, so its count and its request are taken back on
        // the spot.
        if (status != 0) {
            c->queued -= len;
            delete request;
            service_.on_end(handle, true, error_text("write", status));
        }
    }

    size_t room(int32_t handle) const override {
        auto it = connections_.find(handle);
        size_t queued = it == connections_.end() ? 0 : it->second->queued;
        // The test keeps the unsigned subtraction from wrapping: 200000 bytes queued leave 62144
        // of 262144, while 300000 queued leave 0. An unknown handle counts as nothing queued.
        return queued < kWriteHighWater ? kWriteHighWater - queued : 0;
    }

    void pause_reading(int32_t handle, bool paused) override {
        UvConnection *c = find(handle);
        if (c == nullptr || !c->tcp_started) {
            return;
        }
        auto *stream = reinterpret_cast<uv_stream_t *>(&c->tcp);
        if (paused) {
            // Unread bytes then stay in the system's socket buffer, and TCP's flow control slows
            // the peer down.
            uv_read_stop(stream);
        } else {
            uv_read_start(stream, on_alloc, on_read);
        }
    }

    void shut(int32_t handle) override {
        UvConnection *c = find(handle);
        if (c == nullptr) {
            return;
        }
        connections_.erase(handle);
        c->service = nullptr;
        if (c->lookup_pending) {
            // Whether the cancel succeeds or the lookup is already running, on_resolved still
            // comes and does the freeing.
            uv_cancel(reinterpret_cast<uv_req_t *>(&c->lookup));
        }
        if (c->tcp_started) {
            uv_close(reinterpret_cast<uv_handle_t *>(&c->tcp), on_closed);
        }
        c->delete_when_done();
    }

  private:
    UvConnection *find(int32_t handle) const {
        auto it = connections_.find(handle);
        return it == connections_.end() ? nullptr : it->second;
    }

    static void on_resolved(uv_getaddrinfo_t *req, int status, addrinfo *result) {
        auto *c = static_cast<UvConnection *>(req->data);
        c->lookup_pending = false;
        // Shut while the lookup ran: the addresses are released and no socket is made.
        if (c->service == nullptr) {
            uv_freeaddrinfo(result);
            c->delete_when_done();
            return;
        }
        if (status != 0 || result == nullptr) {
            uv_freeaddrinfo(result);
            c->service->on_connect_failed(c->handle, ConnectFailure::NotResolved,
                                          error_text("resolve", status));
            return;
        }
        int rc = uv_tcp_init(req->loop, &c->tcp);
        if (rc != 0) {
            uv_freeaddrinfo(result);
            c->service->on_connect_failed(c->handle, ConnectFailure::Other,
                                          error_text("socket", rc));
            return;
        }
        c->tcp.data = c;
        c->tcp_started = true;
        c->connect_req.data = c;
        // The address is copied into the connect, so the list can be freed right after it.
        rc = uv_tcp_connect(&c->connect_req, &c->tcp, result->ai_addr, on_connected);
        uv_freeaddrinfo(result);
        if (rc != 0) {
            c->service->on_connect_failed(c->handle, connect_failure(rc),
                                          error_text("connect", rc));
        }
    }

    static void on_connected(uv_connect_t *req, int status) {
        auto *c = static_cast<UvConnection *>(req->data);
        // Closing the socket ends a pending connect with UV_ECANCELED, which arrives here before
        // on_closed. The deletion is left to on_closed.
        if (c->service == nullptr) {
            return;
        }
        if (status != 0) {
            c->service->on_connect_failed(c->handle, connect_failure(status),
                                          error_text("connect", status));
            return;
        }
        // Without Nagle the request leaves at once; a socket that refuses it still works.
        uv_tcp_nodelay(&c->tcp, 1);
        int rc = uv_read_start(reinterpret_cast<uv_stream_t *>(&c->tcp), on_alloc, on_read);
        if (rc != 0) {
            c->service->on_connect_failed(c->handle, ConnectFailure::Other, error_text("read", rc));
            return;
        }
        c->service->on_connected(c->handle);
    }

    static void on_alloc(uv_handle_t *handle, size_t, uv_buf_t *buf) {
        auto *c = static_cast<UvConnection *>(handle->data);
        // Null before the first read and after a read handed the buffer on; a copied read leaves
        // it here to be used again.
        if (c->buffer == nullptr) {
            c->buffer = std::make_unique_for_overwrite<uint8_t[]>(kReadChunk);
        }
        *buf = uv_buf_init(reinterpret_cast<char *>(c->buffer.get()), kReadChunk);
    }

    static void on_read(uv_stream_t *stream, ssize_t nread, const uv_buf_t *buf) {
        auto *c = static_cast<UvConnection *>(stream->data);
        if (c->service == nullptr) {
            return;
        }
        // Reads of 32768 bytes or more give the buffer away, smaller ones are copied. Zero means
        // nothing to read just now, not the end, and is passed over.
        if (nread > 0) {
            auto got = static_cast<size_t>(nread);
            c->service->on_data(
                c->handle,
                got >= kHandOverAtLeast
                    ? InboundPiece{std::move(c->buffer), got}
                    : InboundPiece::copy_of(reinterpret_cast<const uint8_t *>(buf->base), got));
        } else if (nread < 0) {
            uv_read_stop(stream);
            // UV_EOF is the peer's orderly end and is told as "closed"; an error such as
            // UV_ECONNRESET is told as a reset with the text "read: ECONNRESET".
            bool reset = nread != UV_EOF;
            c->service->on_end(c->handle, reset,
                               reset ? error_text("read", static_cast<int>(nread)) : "closed");
        }
    }

    static void on_written(uv_write_t *req, int status) {
        auto *request = static_cast<WriteRequest *>(req->data);
        UvConnection *c = request->connection;
        // Writes cut short by uv_close also come back here, ahead of on_closed, so the connection
        // still exists. The size has to be read before the request is deleted.
        c->queued -= request->bytes.size();
        delete request;
        if (c->service == nullptr) {
            return;
        }
        if (status != 0) {
            // on_drained waits for the last queued write: with two under way, the first to finish
            // reports nothing.
            c->service->on_end(c->handle, true, error_text("write", status));
        } else if (c->queued == 0) {
            c->service->on_drained(c->handle);
        }
    }

    static void on_closed(uv_handle_t *handle) {
        auto *c = static_cast<UvConnection *>(handle->data);
        c->tcp_closed = true;
        c->delete_when_done();
    }

    TcpService &service_;
    uv_loop_t *loop_;
    std::map<int32_t, UvConnection *> connections_;
};

} // namespace

std::unique_ptr<TcpTransport> make_uv_transport(TcpService &service, uv_loop_s *loop) {
    return std::make_unique<UvTransport>(service, loop);
}

} // namespace host::net
