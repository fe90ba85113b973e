// The network of the unit tests: a peer that the test scripts. It answers connects, sends
// bytes (each send arrives as it is given, so a test chooses where a reply is split), closes
// or resets, and keeps the exact bytes the launcher wrote. Nothing moves until the test says
// so; the events then come through the service like real ones, on the manual clock.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/tcp_service.h"

namespace host::net {

class ScriptedPeer final : public TcpTransport {
  public:
    enum class Answer {
        Accept,   // VM_TCP_EVT_CONNECTED
        NotFound, // VM_TCP_EVT_HOST_NOT_FOUND: the name does not resolve
        Refused,  // VM_TCP_EVT_HOST_NOT_FOUND too: nobody listens
        Hold,     // nothing until the test calls accept, not_found or refuse
    };

    struct Connection {
        int32_t handle = 0;
        std::string host;
        int32_t port = 0;
        int32_t apn = 0;
        std::string received; // every byte the launcher wrote, in order
        bool shut = false;    // the launcher closed it
    };

    explicit ScriptedPeer(TcpService &service) : service_(service) {}

    // How the next connects are answered, in order; after them, every connect is accepted.
    void answer_connects(std::vector<Answer> answers) {
        answers_.assign(answers.begin(), answers.end());
    }

    // Every connection the launcher opened, oldest first.
    const std::vector<Connection> &connections() const { return connections_; }
    // The newest connection; aborts when there is none.
    const Connection &last() const;
    size_t open_connections() const;

    // What the peer does. Each call on a connection the launcher has closed is ignored.
    void accept(int32_t handle);
    void not_found(int32_t handle);
    void refuse(int32_t handle);
    void send(int32_t handle, std::string_view bytes);
    void close(int32_t handle);
    void reset(int32_t handle);
    // The same on the newest connection.
    void send(std::string_view bytes) { send(last().handle, bytes); }
    void close() { close(last().handle); }
    void reset() { reset(last().handle); }

    // With a room, what the launcher writes stays queued, up to that many bytes (a slow
    // peer), until drain; without, every write is taken and sent at once.
    void set_write_room(std::optional<size_t> room) { write_room_ = room; }
    void drain(int32_t handle);

    // TcpTransport
    void open(int32_t handle, const std::string &host, int32_t port, int32_t apn) override;
    void send(int32_t handle, const uint8_t *data, size_t len) override;
    size_t room(int32_t handle) const override;
    void pause_reading(int32_t, bool) override {}
    void shut(int32_t handle) override;

  private:
    Connection *find(int32_t handle);
    const Connection *find(int32_t handle) const;

    TcpService &service_;
    std::deque<Answer> answers_;
    std::vector<Connection> connections_;
    std::map<int32_t, std::string> queued_;
    std::optional<size_t> write_room_;
};

} // namespace host::net
