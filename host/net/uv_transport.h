// The TCP transport of launcher-sim: libuv sockets on the run's loop.
#pragma once

#include <memory>

#include "net/tcp_service.h"

struct uv_loop_s;

namespace host::net {

std::unique_ptr<TcpTransport> make_uv_transport(TcpService &service, uv_loop_s *loop);

} // namespace host::net
