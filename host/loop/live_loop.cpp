/*
 * Runs the scheduler's tasks from a single one-shot libuv timer. rearm() sets that timer for the
 * next deadline, on_timer() runs what is due and arms it again, and a change made outside a
 * dispatch arms it at once. Scheduler times are phone milliseconds, while libuv's waits are wall
 * milliseconds, and speed_ converts between them. Stopping the scheduler is what makes run()
 * return true.
 */
#include "loop/live_loop.h"

#include <csignal>

namespace host {

// A speed of 0 is raised to 1, since rearm() divides by it.
LiveLoop::LiveLoop(Scheduler &scheduler, uint32_t speed)
    : scheduler_(scheduler), speed_(speed < 1 ? 1 : speed) {
    uv_loop_init(&loop_);
    uv_timer_init(&loop_, &timer_);
    timer_.data = this;
    start_ = uv_now(&loop_);
    scheduler_.set_on_change([this] {
        // Tasks that change the schedule while on_timer() runs them needn't arm the timer each
        // time, as it does so once afterwards.
        if (!dispatching_) {
            rearm();
        }
    });
    // A task posted by a socket or a signal runs at the time it came, not the last dispatch's.
    scheduler_.set_clock([this] { return elapsed(); });
}

LiveLoop::~LiveLoop() {
    // Both callbacks capture this, so they are removed before the loop goes, as the scheduler is
    // only referenced here and may live on.
    scheduler_.set_on_change(nullptr);
    scheduler_.set_clock(nullptr);
    if (!uv_is_closing(reinterpret_cast<uv_handle_t *>(&timer_))) {
        uv_close(reinterpret_cast<uv_handle_t *>(&timer_), nullptr);
    }
    if (catching_) {
        for (uv_signal_t &handle : signals_) {
            uv_close(reinterpret_cast<uv_handle_t *>(&handle), nullptr);
        }
    }
    if (before_wait_) {
        uv_close(reinterpret_cast<uv_handle_t *>(&prepare_), nullptr);
    }
    // Let every handle finish closing, then the loop closes with nothing left alive.
    uv_run(&loop_, UV_RUN_DEFAULT);
    uv_loop_close(&loop_);
}

uint64_t LiveLoop::elapsed() {
    // libuv caches its time for each loop pass, so it is refreshed first. At speed 60, 1,500 wall
    // ms are 90,000 phone ms.
    uv_update_time(&loop_);
    return (uv_now(&loop_) - start_) * speed_;
}

void LiveLoop::rearm() {
    auto next = scheduler_.next_deadline();
    if (scheduler_.stopped() || !next) {
        uv_timer_stop(&timer_);
        return;
    }
    uint64_t now = elapsed();
    // Rounded up, so the timer never fires before the deadline it is for.
    uint64_t wait = *next > now ? (*next - now + speed_ - 1) / speed_ : 0;
    uv_timer_start(&timer_, on_timer, wait, 0);
}

void LiveLoop::on_timer(uv_timer_t *timer) {
    auto *self = static_cast<LiveLoop *>(timer->data);
    self->dispatching_ = true;
    self->scheduler_.run_until(self->elapsed());
    self->dispatching_ = false;
    if (self->scheduler_.stopped()) {
        uv_stop(&self->loop_);
        return;
    }
    self->rearm();
}

void LiveLoop::catch_signals(std::function<void(int)> handler) {
    on_signal_ = std::move(handler);
    // A later call only swaps the handler, because the signal handles must not be initialised
    // twice.
    if (catching_) {
        return;
    }
    catching_ = true;
    const int signums[] = {SIGINT, SIGTERM};
    for (size_t i = 0; i < 2; ++i) {
        uv_signal_init(&loop_, &signals_[i]);
        signals_[i].data = this;
        uv_signal_start_oneshot(&signals_[i], &LiveLoop::on_signal, signums[i]);
        uv_unref(reinterpret_cast<uv_handle_t *>(&signals_[i]));
    }
}

void LiveLoop::on_signal(uv_signal_t *handle, int signum) {
    auto *self = static_cast<LiveLoop *>(handle->data);
    if (self->on_signal_) {
        self->on_signal_(signum);
    }
}

void LiveLoop::before_each_wait(std::function<void()> hook) {
    // An empty before_wait_ also means that prepare_ was never initialised, which the destructor
    // relies on too.
    if (!before_wait_) {
        uv_prepare_init(&loop_, &prepare_);
        prepare_.data = this;
        uv_prepare_start(&prepare_, &LiveLoop::on_prepare);
        uv_unref(reinterpret_cast<uv_handle_t *>(&prepare_));
    }
    before_wait_ = std::move(hook);
}

void LiveLoop::on_prepare(uv_prepare_t *handle) {
    auto *self = static_cast<LiveLoop *>(handle->data);
    self->before_wait_();
}

bool LiveLoop::run() {
    // Covers deadlines set before this loop was listening for changes.
    rearm();
    while (!scheduler_.stopped()) {
        // uv_run() gives 0 once no referenced handle is active. Asking stopped() again tells a
        // finished run from an idle one.
        if (uv_run(&loop_, UV_RUN_DEFAULT) == 0 && !scheduler_.stopped()) {
            return false; // no timer, no socket: nothing will ever happen again
        }
    }
    return true;
}

} // namespace host
