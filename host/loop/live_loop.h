// Drives a run's scheduler from the wall clock on a libuv loop, which also carries the
// host's sockets. The phone's time may run a whole number of times faster than the wall
// clock, so that its minute-long watchdogs pass in seconds.
//
// Every set-up step is checked: a loop that cannot be made (too few descriptors, too little
// memory) is no loop, and says which step failed, why, and which limit of the process it
// points to, in one line.
#pragma once

#include <uv.h>

#include <functional>
#include <memory>
#include <string>

#include "loop/scheduler.h"

namespace host {

class LiveLoop {
  public:
    // The loop with its timer, and the thread that resolves names started (a run that could
    // not make it later would end in libuv's abort): null with *error when a step fails.
    static std::unique_ptr<LiveLoop> open(Scheduler &scheduler, uint32_t speed, std::string *error);
    LiveLoop(const LiveLoop &) = delete;
    LiveLoop &operator=(const LiveLoop &) = delete;
    ~LiveLoop();

    uv_loop_t *loop() { return &loop_; }
    // on_signal is called from the loop (not from the signal handler) when SIGINT or SIGTERM
    // comes. Each is caught once, so a second one ends the process as usual; and the
    // handlers keep nothing alive: a loop with nothing else left to do is still idle. False
    // with *error when they cannot be set up.
    bool catch_signals(std::function<void(int signum)> on_signal, std::string *error);
    // The phone's milliseconds since the run started (wall time times the speed): the time
    // at which an outside event (a key from the window) is put on the scheduler.
    uint64_t elapsed();
    // Runs until the scheduler is stopped or nothing is left to do; false in the latter case.
    bool run();
    // hook runs each time the loop is about to wait for the next event (launcher-sim hands its
    // gathered log and trace lines to the kernel there). It keeps nothing alive. False with
    // *error when it cannot be set up.
    bool before_each_wait(std::function<void()> hook, std::string *error);

  private:
    LiveLoop(Scheduler &scheduler, uint32_t speed);
    bool set_up(std::string *error);
    static void on_timer(uv_timer_t *timer);
    static void on_signal(uv_signal_t *handle, int signum);
    static void on_prepare(uv_prepare_t *handle);
    void rearm();

    Scheduler &scheduler_;
    uv_loop_t loop_{};
    bool loop_open_ = false;
    uv_timer_t timer_{};
    bool timer_open_ = false;
    uv_signal_t signals_[2]{};
    size_t signals_open_ = 0;
    std::function<void(int)> on_signal_;
    uv_prepare_t prepare_{};
    bool prepare_open_ = false;
    std::function<void()> before_wait_;
    uv_work_t resolver_start_{};
    uint64_t start_ = 0;
    uint32_t speed_ = 1;
    bool dispatching_ = false;
};

} // namespace host
