// The platform's TCP service: connection handles, an inbound buffer per connection, and the
// TCP events, which reach the launcher only through the application's delivery path.
// The bytes move through a transport: libuv sockets in launcher-sim, the scripted peer of the
// unit tests on a manual clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/vm_types.h"

struct uv_loop_s;

namespace host {

class App;
class Scheduler;
class Trace;

namespace net {

class TcpService;
class ScriptedPeer;

// Why a connect failed. The launcher sees VM_TCP_EVT_HOST_NOT_FOUND for each, as on the
// phone; the trace and the run's summary tell them apart.
enum class ConnectFailure {
    Refused,     // nobody listens at the address (or a firewall says so)
    NotResolved, // the name does not resolve
    Other,       // unreachable, timed out, ...
};

// "refused", "not_resolved", "other": the trace's word for it.
const char *connect_failure_name(ConnectFailure failure);

// What the service counted over the run: the figures of the run's summary. Kept as plain
// numbers so the summary needs no trace (and the trace's events need not be built for it).
struct TcpCounters {
    uint64_t connects = 0;       // vm_tcp_connect calls
    uint64_t requests = 0;       // connections the launcher wrote to: one request each
    uint64_t bytes_received = 0; // read by the launcher
    uint64_t bytes_sent = 0;     // taken from the launcher's writes
    uint64_t refused = 0;        // connects failed by ConnectFailure
    uint64_t not_resolved = 0;
    uint64_t failed_otherwise = 0;
};

// The last connect that failed after vm_tcp_connect gave a handle, or was refused by it.
struct FailedConnect {
    uint64_t number = 0; // which vm_tcp_connect call it was, from 1
    std::string host;
    int32_t port = 0;
    int32_t result = 0; // vm_tcp_connect's result: a handle, or the error it gave
    std::optional<ConnectFailure> failure; // none when vm_tcp_connect itself refused
    std::string why;                       // the system's words
};

// Bytes from the peer in the buffer they were received into: the service queues the buffer
// itself, so a download's body is copied once on its way in, by the launcher's read.
struct InboundPiece {
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;

    static InboundPiece copy_of(const uint8_t *data, size_t len);
};

// What moves the bytes. Every report goes back through the service's on_* calls, never
// into the launcher.
class TcpTransport {
  public:
    virtual ~TcpTransport() = default;
    // Resolves host and connects; then on_connected or on_connect_failed.
    virtual void open(int32_t handle, const std::string &host, int32_t port, int32_t apn) = 0;
    // Queues bytes for the peer; on_drained once nothing queued is left.
    virtual void send(int32_t handle, const uint8_t *data, size_t len) = 0;
    // How many more bytes it takes now; a write beyond that would block.
    virtual size_t room(int32_t handle) const = 0;
    // Stops or resumes taking bytes from the peer while the service holds plenty unread.
    virtual void pause_reading(int32_t handle, bool paused) = 0;
    // Closes at once; nothing more is reported for the handle.
    virtual void shut(int32_t handle) = 0;
};

class TcpService {
  public:
    // Its events reach the launcher through app. connect_faults and write_cap are the
    // profile's faults.connect and faults.write_cap, read at each connect and write.
    TcpService(App &app, Scheduler &scheduler, Trace &trace,
               const std::vector<int64_t> &connect_faults, const int64_t &write_cap);
    TcpService(const TcpService &) = delete;
    TcpService &operator=(const TcpService &) = delete;
    ~TcpService();

    // The platform operations.
    int32_t connect(const char *host, int32_t port, int32_t apn, vm_tcp_cb cb);
    int32_t write(int32_t handle, const void *data, int32_t length);
    int32_t read(int32_t handle, void *data, int32_t length);
    void close(int32_t handle);

    // The sockets are real ones on loop from the first connect on; until this is called (on a
    // manual clock) the scripted peer stands for the network.
    void use_live_loop(uv_loop_s *loop) { live_loop_ = loop; }
    // Closes every connection (the run has ended).
    void close_all();
    // The network as the phone's surroundings have it. Down, every open connection breaks
    // (VM_TCP_EVT_PIPE_BROKEN, what was not read yet lost with it) and every connect fails
    // as a refused one does, until it is up again.
    void set_network_up(bool up);
    bool network_up() const { return network_up_; }
    size_t open_count() const { return connections_.size(); }
    bool is_open(int32_t handle) const { return connections_.count(handle) != 0; }

    const TcpCounters &counters() const { return counters_; }
    // The TCP event the launcher is being given now (VM_TCP_EVT_*); 0 outside one.
    int32_t event_in_delivery() const { return delivering_; }
    // The last connect that failed; nullopt when none has.
    const std::optional<FailedConnect> &last_failed_connect() const { return last_failed_; }

    // The scripted peer that stands for the network on a manual clock (unit tests).
    ScriptedPeer &scripted_peer();

    // Reports from the transport.
    void on_connected(int32_t handle);
    void on_connect_failed(int32_t handle, ConnectFailure failure, const std::string &why);
    void on_data(int32_t handle, InboundPiece piece);
    void on_end(int32_t handle, bool reset, const std::string &why);
    void on_drained(int32_t handle);

  private:
    struct Connection {
        vm_tcp_cb callback = nullptr;
        uint64_t number = 0; // which vm_tcp_connect call opened it
        std::string host;
        int32_t port = 0;
        bool open = false;  // connected
        bool wrote = false; // the launcher has written to it
        // Bytes from the peer not yet read, in the pieces they came in: a read takes from the
        // front piece, and nothing is moved to make room.
        std::deque<InboundPiece> inbound;
        size_t read_pos = 0; // in the front piece
        size_t unread_bytes = 0;
        bool eof = false;   // the peer closed its side
        bool reset = false; // the connection broke
        bool end_posted = false;
        bool read_posted = false;
        bool read_during_event = false;
        bool paused = false;
        bool want_can_write = false;
    };

    TcpTransport &transport();
    Connection *find(int32_t handle);
    void post_event(int32_t handle, int32_t event, uint64_t delay_ms = 0);
    void deliver(int32_t handle, int32_t event);
    void post_end_when_drained(int32_t handle, Connection &c);

    App &app_;
    Scheduler &scheduler_;
    Trace &trace_;
    const std::vector<int64_t> &connect_faults_;
    const int64_t &write_cap_;
    uv_loop_s *live_loop_ = nullptr;
    std::unique_ptr<TcpTransport> transport_;
    ScriptedPeer *peer_ = nullptr; // transport_ when it is the scripted peer
    std::map<int32_t, Connection> connections_;
    // The connection found last: a download reads the same one again and again.
    int32_t last_handle_ = 0;
    Connection *last_ = nullptr;
    int32_t next_handle_ = 1;
    size_t connect_faults_used_ = 0;
    TcpCounters counters_;
    std::optional<FailedConnect> last_failed_;
    int32_t delivering_ = 0;
    bool network_up_ = true;
};

} // namespace net
} // namespace host
