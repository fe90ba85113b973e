/*
 * Gives the launcher TCP connections by handle and turns what the transport reports into events
 * posted on the scheduler. Calls go down through connect, write, read and close; reports come up
 * through the on_* methods, which update the connection's state and post an event, and deliver
 * later runs the launcher's callback. A map from handle to Connection is the shared state, and
 * every step looks the handle up again because the launcher may have closed it since. Inbound
 * bytes wait in queued pieces until read takes them, and the end of a connection is announced only
 * after they are gone.
 */
#include "net/tcp_service.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/app.h"
#include "log/trace.h"
#include "loop/scheduler.h"
#include "net/scripted_peer.h"
#include "net/uv_transport.h"

namespace host::net {

namespace {

// The service holds at most about this much unread before it stops taking from the peer.
constexpr size_t kReadHighWater = 256 * 1024;
// Well below the high mark, so the transport is not switched at every read: taking stops once
// 262144 bytes are unread and resumes only under 65536.
constexpr size_t kReadLowWater = 64 * 1024;
// Unread bytes left by a read event in which the launcher read nothing: asked again after
// this, so a launcher that does not read cannot make the loop spin.
constexpr uint64_t kIdleReadRetryMs = 100;
constexpr int32_t kPortMax = 65535;
constexpr const char *kNetworkDown = "the network is down";

// For the trace only: connect does not check the route, so an unknown one shows as "?" and is
// still passed to the transport.
const char *route_name(int32_t apn) {
    switch (apn) {
    case VM_TCP_APN_NET:
        return "net";
    case VM_TCP_APN_WAP:
        return "wap";
    default:
        return "?";
    }
}

} // namespace

const char *connect_failure_name(ConnectFailure failure) {
    switch (failure) {
    case ConnectFailure::Refused:
        return "refused";
    case ConnectFailure::NotResolved:
        return "not_resolved";
    default:
        return "other";
    }
}

// The fault list and the write cap are kept as references, so changes to them take effect at the
// next call, and both must outlive the service.
TcpService::TcpService(App &app, Scheduler &scheduler, Trace &trace,
                       const std::vector<int64_t> &connect_faults, const int64_t &write_cap)
    : app_(app), scheduler_(scheduler), trace_(trace), connect_faults_(connect_faults),
      write_cap_(write_cap) {
    // Sockets close while the loop still runs, so it ends with no live handle.
    app_.add_on_end([this] { close_all(); });
}

TcpService::~TcpService() {
    close_all();
}

// Made at first use, and the choice then stands: a live loop set after that no longer changes the
// transport.
TcpTransport &TcpService::transport() {
    if (!transport_) {
        if (live_loop_ != nullptr) {
            transport_ = make_uv_transport(*this, live_loop_);
        } else {
            auto peer = std::make_unique<ScriptedPeer>(*this);
            peer_ = peer.get();
            transport_ = std::move(peer);
        }
    }
    return *transport_;
}

// Creates the transport when there is none yet, so a test can script its answers before the first
// connect.
ScriptedPeer &TcpService::scripted_peer() {
    transport();
    if (peer_ == nullptr) {
        std::abort(); // the live loop has real sockets, no scripted peer
    }
    return *peer_;
}

// Remembers only the last hit. Whoever erases that entry or empties the map must also clear last_,
// or the next call returns a dangling pointer.
TcpService::Connection *TcpService::find(int32_t handle) {
    if (last_ != nullptr && handle == last_handle_) {
        return last_;
    }
    auto it = connections_.find(handle);
    if (it == connections_.end()) {
        return nullptr;
    }
    last_handle_ = handle;
    last_ = &it->second; // a map's elements stay where they are until erased
    return last_;
}

// Returns a positive handle or a negative error. Each call uses up one entry of the fault list,
// even a call with bad arguments, and only a negative entry makes it fail: with {0, -2} the first
// connect goes ahead and the second returns -2. Once the list is used up, nothing more is
// injected.
int32_t TcpService::connect(const char *host, int32_t port, int32_t apn, vm_tcp_cb cb) {
    ++counters_.connects;
    const std::string name = host != nullptr ? host : "";
    auto trace = [&](int32_t result, bool injected) {
        if (result < 0) {
            last_failed_ = FailedConnect{counters_.connects,
                                         name,
                                         port,
                                         result,
                                         std::nullopt,
                                         injected ? "injected by faults.connect" : "no resources"};
        }
        if (trace_.recording()) {
            trace_.emit(TraceEvent("tcp_connect")
                            .add("host", name)
                            .add("port", port)
                            .add("apn", apn)
                            .add("route", route_name(apn))
                            .add("result", result)
                            .add("injected", injected));
        }
        return result;
    };
    const auto &faults = connect_faults_;
    if (connect_faults_used_ < faults.size()) {
        int64_t injected = faults[connect_faults_used_++];
        if (injected < 0) {
            // The clamp keeps an entry below the 32-bit range negative; a plain cast could turn it
            // into a positive number that looks like a handle.
            return trace(static_cast<int32_t>(std::max<int64_t>(injected, INT32_MIN)), true);
        }
    }
    if (name.empty() || cb == nullptr || port <= 0 || port > kPortMax) {
        return trace(VM_TCP_ERR_NO_ENOUGH_RES, false);
    }
    int32_t handle = next_handle_++;
    // The entry exists before the transport opens or a failure is reported, since the on_* calls
    // ignore a handle they cannot find. With the network down the launcher still gets a handle,
    // and learns of the failure by event.
    Connection &c = connections_[handle];
    c.callback = cb;
    c.number = counters_.connects;
    c.host = name;
    c.port = port;
    trace(handle, false);
    if (!network_up_) {
        on_connect_failed(handle, ConnectFailure::Refused, kNetworkDown);
        return handle;
    }
    transport().open(handle, name, port, apn);
    return handle;
}

// Takes as much as the transport's room and the cap allow: 5000 bytes asked with room for 4096 and
// a cap of 1000 gives 1000, and a CAN_WRITE is owed. The result is 0 when there is no room, and -1
// for an unknown, unconnected or broken connection or bad arguments. A peer that only closed its
// side can still be written to.
int32_t TcpService::write(int32_t handle, const void *data, int32_t length) {
    Connection *c = find(handle);
    int32_t taken = -1;
    if (c != nullptr && c->open && !c->reset && length >= 0 && (data != nullptr || length == 0)) {
        size_t take = std::min(static_cast<size_t>(length), transport().room(handle));
        if (write_cap_ > 0) {
            take = std::min<size_t>(take, static_cast<size_t>(write_cap_));
        }
        if (take < static_cast<size_t>(length)) {
            c->want_can_write = true; // VM_TCP_EVT_CAN_WRITE once the queue has drained
        }
        taken = static_cast<int32_t>(take);
    }
    if (trace_.recording()) {
        trace_.emit(
            TraceEvent("tcp_write").add("handle", handle).add("asked", length).add("taken", taken));
    }
    if (taken > 0) {
        counters_.requests += c->wrote ? 0 : 1;
        counters_.bytes_sent += static_cast<uint64_t>(taken);
        c->wrote = true;
        transport().send(handle, static_cast<const uint8_t *>(data), static_cast<size_t>(taken));
    }
    return taken;
}

// Gathers across pieces: with 1000 and 1500 bytes queued, a read of 2048 empties the first, takes
// 1048 of the second and leaves 452 unread. Returns 0 when nothing is waiting and -1 for an
// unknown handle or bad arguments. Bytes that came before the peer's end can still be read after
// it.
int32_t TcpService::read(int32_t handle, void *data, int32_t length) {
    Connection *c = find(handle);
    int32_t got = -1;
    if (c != nullptr && length >= 0 && (data != nullptr || length == 0)) {
        size_t n = std::min(c->unread_bytes, static_cast<size_t>(length));
        auto *out = static_cast<uint8_t *>(data);
        for (size_t copied = 0; copied < n;) {
            const InboundPiece &piece = c->inbound.front();
            // Never 0, so the loop advances: on_data queues no empty piece, and a finished piece
            // is popped at once. The front piece exists because n is at most unread_bytes, the sum
            // of what the pieces still hold.
            size_t take = std::min(n - copied, piece.size - c->read_pos);
            std::memcpy(out + copied, piece.bytes.get() + c->read_pos, take);
            copied += take;
            c->read_pos += take;
            if (c->read_pos == piece.size) {
                c->inbound.pop_front();
                c->read_pos = 0;
            }
        }
        c->unread_bytes -= n;
        c->read_during_event = c->read_during_event || n > 0;
        if (c->paused && c->unread_bytes < kReadLowWater) {
            c->paused = false;
            transport().pause_reading(handle, false);
        }
        got = static_cast<int32_t>(n);
        counters_.bytes_received += n;
    }
    // A download reads 2 KiB at a time: the event is built only when the trace is written.
    if (trace_.recording()) {
        trace_.emit(
            TraceEvent("tcp_read").add("handle", handle).add("asked", length).add("got", got));
    }
    return got;
}

// Forgets the connection before shutting the socket. Events already posted for the handle then
// find nothing in deliver and are dropped.
void TcpService::close(int32_t handle) {
    if (handle == last_handle_) {
        last_ = nullptr;
    }
    bool known = connections_.erase(handle) != 0;
    if (trace_.recording()) {
        trace_.emit(TraceEvent("tcp_close").add("handle", handle).add("known", known));
    }
    if (known) {
        transport().shut(handle);
    }
}

// Empties the map before any socket is shut, so a report made meanwhile finds no connection. A
// second call has nothing left to close.
void TcpService::close_all() {
    last_ = nullptr;
    auto open = std::move(connections_);
    connections_.clear();
    for (const auto &entry : open) {
        transport_->shut(entry.first);
    }
}

void TcpService::set_network_up(bool up) {
    network_up_ = up;
    if (up) {
        return;
    }
    // The handles are copied first, so the loop does not depend on map iterators while it calls
    // out, and each one is looked up afresh.
    std::vector<int32_t> handles;
    for (const auto &entry : connections_) {
        handles.push_back(entry.first);
    }
    for (int32_t handle : handles) {
        Connection *c = find(handle);
        if (c == nullptr || c->eof || c->reset) {
            continue;
        }
        transport().shut(handle);
        if (!c->open) {
            on_connect_failed(handle, ConnectFailure::Refused, kNetworkDown);
            continue;
        }
        // Unread bytes go before on_end, because an end is posted only when nothing is unread. If
        // a read event is still queued, on_end leaves the end to it, but deliver will drop that
        // event, so the end is posted here instead.
        c->inbound.clear();
        c->read_pos = 0;
        c->unread_bytes = 0;
        on_end(handle, true, kNetworkDown);
        if (c->read_posted) {
            post_end_when_drained(handle, *c); // not after the read event, which finds nothing
        }
    }
}

// The task holds the handle, not a pointer to the connection, which may be erased before the task
// runs.
void TcpService::post_event(int32_t handle, int32_t event, uint64_t delay_ms) {
    auto task = [this, handle, event] { deliver(handle, event); };
    if (delay_ms == 0) {
        scheduler_.post(task); // at the time the socket reported
    } else {
        scheduler_.at(scheduler_.now() + delay_ms, task);
    }
}

// Runs the callback for one event, then decides what follows a read. With 5000 bytes unread and
// 2048 taken, another CAN_READ is posted at once for the other 2952; had the callback taken none,
// it would come after 100 ms. The read flags are cleared before the callback, so that data
// arriving during it can post its own event.
void TcpService::deliver(int32_t handle, int32_t event) {
    Connection *c = find(handle);
    if (c == nullptr) {
        return; // closed by the launcher meanwhile: nothing belongs to it any more
    }
    if (event == VM_TCP_EVT_CAN_READ && c->end_posted && c->unread_bytes == 0) {
        return; // asked before the network broke it: its end is on the way instead
    }
    if (event == VM_TCP_EVT_CAN_READ) {
        c->read_posted = false;
        c->read_during_event = false;
    }
    // What the delivery needs, behind one pointer: the callback the loop runs is then small
    // enough to be made without the heap, once for every read event of a download.
    struct Delivery {
        // Lives on this stack frame, so the callback must run before deliver_lazily returns. The
        // function pointer is a copy and stays usable when the launcher closes the connection from
        // inside it.
        TcpService *service;
        vm_tcp_cb callback;
        int32_t handle;
        int32_t event;
    } delivery{this, c->callback, handle, event};
    app_.deliver_lazily(
        [handle, event] {
            return std::move(TraceEvent("tcp_event")
                                 .add("handle", handle)
                                 .add("code", event)
                                 .add("name", vm_tcp_event_name(event)));
        },
        [d = &delivery] {
            d->service->delivering_ = d->event;
            d->callback(d->handle, d->event);
            d->service->delivering_ = 0;
        });
    // The callback may have closed the handle, which leaves the earlier pointer dangling.
    c = find(handle);
    if (c == nullptr || event != VM_TCP_EVT_CAN_READ) {
        return;
    }
    if (c->unread_bytes > 0 && !c->read_posted) {
        c->read_posted = true;
        post_event(handle, VM_TCP_EVT_CAN_READ, c->read_during_event ? 0 : kIdleReadRetryMs);
    }
    post_end_when_drained(handle, *c);
}

// Posts the end at most once per connection, and only when the launcher has read everything.
// Calling it too early does nothing, so callers need not check first.
void TcpService::post_end_when_drained(int32_t handle, Connection &c) {
    if ((c.eof || c.reset) && c.unread_bytes == 0 && !c.end_posted) {
        c.end_posted = true;
        post_event(handle, c.reset ? VM_TCP_EVT_PIPE_BROKEN : VM_TCP_EVT_PIPE_CLOSED);
    }
}

void TcpService::on_connected(int32_t handle) {
    if (Connection *c = find(handle)) {
        c->open = true;
        post_event(handle, VM_TCP_EVT_CONNECTED);
    }
}

// Counts the failure by cause and keeps it as the last one. The entry stays in the map until the
// launcher closes the handle, as the event still needs its callback.
void TcpService::on_connect_failed(int32_t handle, ConnectFailure failure, const std::string &why) {
    Connection *c = find(handle);
    if (c == nullptr) {
        return;
    }
    ++(failure == ConnectFailure::Refused       ? counters_.refused
       : failure == ConnectFailure::NotResolved ? counters_.not_resolved
                                                : counters_.failed_otherwise);
    last_failed_ = FailedConnect{c->number, c->host, c->port, handle, failure, why};
    if (trace_.recording()) {
        trace_.emit(TraceEvent("tcp_connect_failed")
                        .add("handle", handle)
                        .add("cause", connect_failure_name(failure))
                        .add("why", why));
    }
    // The phone has one event for every way a connect fails.
    post_event(handle, VM_TCP_EVT_HOST_NOT_FOUND);
}

// The buffer is not zeroed first, since the copy overwrites all of it. With a length of 0 data is
// not touched, so it may be null.
InboundPiece InboundPiece::copy_of(const uint8_t *data, size_t len) {
    InboundPiece piece{std::make_unique_for_overwrite<uint8_t[]>(len), len};
    if (len > 0) {
        std::memcpy(piece.bytes.get(), data, len);
    }
    return piece;
}

void TcpService::on_data(int32_t handle, InboundPiece piece) {
    Connection *c = find(handle);
    if (c == nullptr || piece.size == 0 || c->eof || c->reset) {
        return;
    }
    // Counted before the move, while piece still owns its bytes. The high mark is tested
    // afterwards, so the total can pass it by part of a piece: 200 KiB held plus 64 KiB arriving
    // makes 264 KiB, then the pause.
    c->unread_bytes += piece.size;
    c->inbound.push_back(std::move(piece));
    if (!c->paused && c->unread_bytes >= kReadHighWater) {
        c->paused = true;
        transport().pause_reading(handle, true);
    }
    // At most one read event is queued per connection; further pieces only add to what it will
    // find.
    if (!c->read_posted) {
        c->read_posted = true;
        post_event(handle, VM_TCP_EVT_CAN_READ);
    }
}

// The first end wins: a reset after an orderly close, or the reverse, is ignored. While a read
// event is queued the end is left to deliver, which posts it after that event once the data is
// gone.
void TcpService::on_end(int32_t handle, bool reset, const std::string &why) {
    Connection *c = find(handle);
    if (c == nullptr || c->eof || c->reset) {
        return;
    }
    (reset ? c->reset : c->eof) = true;
    if (trace_.recording()) {
        trace_.emit(TraceEvent("tcp_peer_end")
                        .add("handle", handle)
                        .add("reset", reset)
                        .add("unread", static_cast<uint64_t>(c->unread_bytes))
                        .add("why", why));
    }
    if (!c->read_posted) {
        post_end_when_drained(handle, *c);
    }
}

// Only a write that was cut short is owed this event, and clearing the flag gives one event
// however many writes fell short before the drain.
void TcpService::on_drained(int32_t handle) {
    Connection *c = find(handle);
    if (c != nullptr && c->want_can_write) {
        c->want_can_write = false;
        post_event(handle, VM_TCP_EVT_CAN_WRITE);
    }
}

} // namespace host::net
