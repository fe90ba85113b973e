// Drives a run's scheduler from the wall clock on a libuv loop, which also carries the
// host's sockets.
#pragma once

#include <uv.h>

#include "loop/scheduler.h"

namespace host {

class LiveLoop {
  public:
    explicit LiveLoop(Scheduler &scheduler);
    LiveLoop(const LiveLoop &) = delete;
    LiveLoop &operator=(const LiveLoop &) = delete;
    ~LiveLoop();

    uv_loop_t *loop() { return &loop_; }
    // Runs until the scheduler is stopped or nothing is left to do; false in the latter case.
    bool run();

  private:
    static void on_timer(uv_timer_t *timer);
    void rearm();
    uint64_t elapsed();

    Scheduler &scheduler_;
    uv_loop_t loop_{};
    uv_timer_t timer_{};
    uint64_t start_ = 0;
    bool dispatching_ = false;
};

} // namespace host
