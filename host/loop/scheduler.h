// Virtual time for one run: timers, posted tasks and scripted events, run in deadline order.
// Launcher-sim moves time with the wall clock (libuv); unit tests move it by hand.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/vm_types.h"

namespace host {

class Scheduler {
  public:
    using Task = std::function<void()>;

    // Milliseconds since the start of the run.
    uint64_t now() const { return now_; }

    // Runs task once at time when (not before now). Events with equal times run in the order
    // they were scheduled.
    void at(uint64_t when, Task task);
    // Runs task as soon as possible. Posted from outside the run's events (a socket, a signal)
    // it runs at the clock's time when there is a clock, so that what it does (a timer it
    // starts, the tick it reads) counts from when it was posted; posted by an event, it runs
    // at that event's time.
    void post(Task task) {
        at(clock_ && !running_ ? std::max(now_, clock_()) : now_, std::move(task));
    }
    // The live driver's wall clock in the run's milliseconds; none on a manual clock.
    void set_clock(std::function<uint64_t()> clock) { clock_ = std::move(clock); }

    // Periodic platform timers; ids start at 1, 0 is never handed out.
    int32_t create_timer(uint32_t period_ms, vm_timer_cb callback);
    bool delete_timer(int32_t id);
    size_t live_timers() const { return timers_.size(); }
    // The function through which a timer's callback is called (the app wraps callbacks).
    void set_timer_invoker(std::function<void(vm_timer_cb, int32_t)> invoker) {
        invoker_ = std::move(invoker);
    }

    // Runs every event due at or before time until, in order, then sets now to until.
    // Stops early once stop() was called.
    void run_until(uint64_t until);
    std::optional<uint64_t> next_deadline() const;

    void stop() { stopped_ = true; }
    bool stopped() const { return stopped_; }

    // Called whenever the earliest deadline may have changed (the live driver re-arms).
    void set_on_change(std::function<void()> on_change) { on_change_ = std::move(on_change); }

  private:
    using Key = std::tuple<uint64_t, uint64_t>; // deadline, sequence
    // A timer's next firing is kept with it, not among the tasks: a download re-arms its
    // watchdog (a timer deleted and created) for every batch it reads, which then moves
    // nothing in the tasks' tree. A run has a few timers at a time, so finding the earliest
    // is a short scan.
    struct Timer {
        int32_t id;
        uint32_t period_ms;
        vm_timer_cb callback;
        Key next;
    };

    using TaskNode = std::map<Key, Task>::node_type;

    // The key for an event at when; the next in sequence.
    Key next_key(uint64_t when) { return Key{std::max(when, now_), sequence_++}; }
    // Whether key comes before every waiting task and every timer's firing but skip's.
    bool is_earliest(const Key &key, const Timer *skip) const;
    // The timer that fires first, or null.
    Timer *earliest_timer();
    // Keeps a node that left the tasks for the next insert: a download is given a posted read
    // event for every batch it reads, which would otherwise cost a node from the heap and back.
    void recycle(TaskNode node);
    void arm(Timer &timer, uint64_t when);
    void changed() {
        if (on_change_) {
            on_change_();
        }
    }

    uint64_t now_ = 0;
    uint64_t sequence_ = 0;
    bool stopped_ = false;
    int32_t next_timer_id_ = 1;
    std::map<Key, Task> tasks_;
    std::vector<Timer> timers_; // the live timers, in no order
    std::vector<TaskNode> spare_tasks_;
    std::function<void(vm_timer_cb, int32_t)> invoker_;
    std::function<void()> on_change_;
    std::function<uint64_t()> clock_;
    bool running_ = false; // inside run_until
};

} // namespace host
