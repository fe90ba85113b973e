// Drives a run's scheduler from the wall clock on a libuv loop, which also carries the
// host's sockets. The phone's time may run a whole number of times faster than the wall
// clock, so that its minute-long watchdogs pass in seconds.
#pragma once

#include <uv.h>

#include <functional>

#include "loop/scheduler.h"

namespace host {

class LiveLoop {
  public:
    explicit LiveLoop(Scheduler &scheduler, uint32_t speed = 1);
    LiveLoop(const LiveLoop &) = delete;
    LiveLoop &operator=(const LiveLoop &) = delete;
    ~LiveLoop();

    uv_loop_t *loop() { return &loop_; }
    // on_signal is called from the loop (not from the signal handler) when SIGINT or SIGTERM
    // comes. Each is caught once, so a second one ends the process as usual; and the
    // handlers keep nothing alive: a loop with nothing else left to do is still idle.
    void catch_signals(std::function<void(int signum)> on_signal);
    // The phone's milliseconds since the run started (wall time times the speed): the time
    // at which an outside event (a key from the window) is put on the scheduler.
    uint64_t elapsed();
    // Runs until the scheduler is stopped or nothing is left to do; false in the latter case.
    bool run();
    // hook runs each time the loop is about to wait for the next event (launcher-sim hands its
    // gathered log and trace lines to the kernel there). It keeps nothing alive.
    void before_each_wait(std::function<void()> hook);

  private:
    static void on_timer(uv_timer_t *timer);
    static void on_signal(uv_signal_t *handle, int signum);
    static void on_prepare(uv_prepare_t *handle);
    void rearm();

    Scheduler &scheduler_;
    uv_loop_t loop_{};
    uv_timer_t timer_{};
    uv_signal_t signals_[2]{};
    bool catching_ = false;
    std::function<void(int)> on_signal_;
    uv_prepare_t prepare_{};
    std::function<void()> before_wait_;
    uint64_t start_ = 0;
    uint32_t speed_ = 1;
    bool dispatching_ = false;
};

} // namespace host
