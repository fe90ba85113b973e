/*
 * Plays the far end of TCP connections in memory, calling the service back where a socket would.
 * Opening a connection appends a record and uses up the next scripted answer; later peer actions
 * look the record up first, so they do nothing once it is marked shut. Written bytes go straight
 * to the record, or wait in a queue while a write room is set. Callbacks run inside the call that
 * causes them.
 */
#include "net/scripted_peer.h"

#include <cstdlib>

namespace host::net {

const ScriptedPeer::Connection &ScriptedPeer::last() const {
    if (connections_.empty()) {
        std::abort(); // a test asked for a connection that the launcher never opened
    }
    return connections_.back();
}

size_t ScriptedPeer::open_connections() const {
    size_t n = 0;
    for (const Connection &c : connections_) {
        n += c.shut ? 0 : 1;
    }
    return n;
}

ScriptedPeer::Connection *ScriptedPeer::find(int32_t handle) {
    // Shut records stay in the list and are skipped, so a reused handle finds its open connection.
    // The pointer returned is good only until open grows the vector.
    for (Connection &c : connections_) {
        if (c.handle == handle && !c.shut) {
            return &c;
        }
    }
    return nullptr;
}

const ScriptedPeer::Connection *ScriptedPeer::find(int32_t handle) const {
    return const_cast<ScriptedPeer *>(this)->find(handle);
}

void ScriptedPeer::accept(int32_t handle) {
    if (find(handle) != nullptr) {
        service_.on_connected(handle);
    }
}

void ScriptedPeer::not_found(int32_t handle) {
    if (find(handle) != nullptr) {
        service_.on_connect_failed(handle, ConnectFailure::NotResolved, "scripted");
    }
}

void ScriptedPeer::refuse(int32_t handle) {
    if (find(handle) != nullptr) {
        service_.on_connect_failed(handle, ConnectFailure::Refused, "scripted");
    }
}

void ScriptedPeer::send(int32_t handle, std::string_view bytes) {
    if (find(handle) != nullptr) {
        service_.on_data(
            handle,
            InboundPiece::copy_of(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()));
    }
}

void ScriptedPeer::close(int32_t handle) {
    if (find(handle) != nullptr) {
        service_.on_end(handle, false, "scripted close");
    }
}

void ScriptedPeer::reset(int32_t handle) {
    if (find(handle) != nullptr) {
        service_.on_end(handle, true, "scripted reset");
    }
}

void ScriptedPeer::drain(int32_t handle) {
    Connection *c = find(handle);
    auto it = queued_.find(handle);
    if (c == nullptr || it == queued_.end()) {
        return;
    }
    c->received += it->second;
    // Erased before the callback, so that room is free again and anything written from inside
    // on_drained starts a new queue entry instead of being lost.
    queued_.erase(it);
    service_.on_drained(handle);
}

void ScriptedPeer::open(int32_t handle, const std::string &host, int32_t port, int32_t apn) {
    // The record must exist before any answer, because not_found and refuse ignore a handle that
    // find cannot see.
    connections_.push_back(Connection{handle, host, port, apn, "", false});
    Answer answer = Answer::Accept;
    if (!answers_.empty()) {
        answer = answers_.front();
        answers_.pop_front();
    }
    if (answer == Answer::Accept) {
        service_.on_connected(handle);
    } else if (answer == Answer::NotFound) {
        not_found(handle);
    } else if (answer == Answer::Refused) {
        refuse(handle);
    }
}

void ScriptedPeer::send(int32_t handle, const uint8_t *data, size_t len) {
    Connection *c = find(handle);
    if (c == nullptr) {
        return;
    }
    std::string bytes(reinterpret_cast<const char *>(data), len);
    if (write_room_) {
        // The limit is not enforced here; the caller is expected to ask room first.
        queued_[handle] += bytes;
        return;
    }
    c->received += bytes;
    service_.on_drained(handle);
}

size_t ScriptedPeer::room(int32_t handle) const {
    if (!write_room_) {
        return SIZE_MAX;
    }
    auto it = queued_.find(handle);
    size_t queued = it == queued_.end() ? 0 : it->second.size();
    // With a room of 10 and 4 bytes queued this gives 6; with 12 queued, after the room was
    // lowered, it gives 0 where the unsigned subtraction would wrap.
    return queued < *write_room_ ? *write_room_ - queued : 0;
}

void ScriptedPeer::shut(int32_t handle) {
    if (Connection *c = find(handle)) {
        c->shut = true;
    }
    // Bytes not yet drained are dropped and never show up in received.
    queued_.erase(handle);
}

} // namespace host::net
