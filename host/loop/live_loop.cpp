#include "loop/live_loop.h"

#include <pthread.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "base/process_limits.h"

namespace host {

namespace {

// libuv's worker threads resolve names (uv_getaddrinfo); the launcher has one connection at a
// time, so one thread does, with the stack libuv gives each of them.
constexpr const char *kThreadPoolSize = "1";
constexpr size_t kWorkerStack = 8u << 20;

std::string failed(const char *step, int uv_error) {
    return std::string("cannot ") + step + ": " + uv_strerror(uv_error) + limit_hint(-uv_error);
}

// Whether a thread like libuv's worker can be made now: libuv aborts the process when it
// cannot make one, so the run finds out first.
bool worker_thread_possible(std::string *error) {
    pthread_attr_t attr;
    pthread_t thread{};
    int rc = ::pthread_attr_init(&attr);
    if (rc == 0) {
        rc = ::pthread_attr_setstacksize(&attr, kWorkerStack);
        if (rc == 0) {
            rc = ::pthread_create(
                &thread, &attr, [](void *) -> void * { return nullptr; }, nullptr);
        }
        ::pthread_attr_destroy(&attr);
    }
    if (rc != 0) {
        *error = std::string("cannot start the thread that resolves names: ") + std::strerror(rc) +
                 limit_hint(rc == EAGAIN ? ENOMEM : rc);
        return false;
    }
    ::pthread_join(thread, nullptr);
    return true;
}

} // namespace

std::unique_ptr<LiveLoop> LiveLoop::open(Scheduler &scheduler, uint32_t speed, std::string *error) {
    std::unique_ptr<LiveLoop> loop(new LiveLoop(scheduler, speed));
    if (!loop->set_up(error)) {
        return nullptr;
    }
    return loop;
}

LiveLoop::LiveLoop(Scheduler &scheduler, uint32_t speed)
    : scheduler_(scheduler), speed_(speed < 1 ? 1 : speed) {}

bool LiveLoop::set_up(std::string *error) {
    int rc = uv_loop_init(&loop_);
    if (rc != 0) {
        *error = failed("start the event loop", rc);
        return false;
    }
    loop_open_ = true;
    rc = uv_timer_init(&loop_, &timer_);
    if (rc != 0) {
        *error = failed("make the loop's timer", rc);
        return false;
    }
    timer_open_ = true;
    timer_.data = this;
    // The pool starts with the first work queued, here, right after the check that its thread
    // can be made; it lives for the rest of the process.
    if (::setenv("UV_THREADPOOL_SIZE", kThreadPoolSize, 1) != 0) {
        *error = std::string("cannot size the thread pool that resolves names: ") +
                 std::strerror(errno) + limit_hint(errno);
        return false;
    }
    if (!worker_thread_possible(error)) {
        return false;
    }
    rc = uv_queue_work(
        &loop_, &resolver_start_, [](uv_work_t *) {}, [](uv_work_t *, int) {});
    if (rc != 0) {
        *error = failed("start the thread that resolves names", rc);
        return false;
    }
    start_ = uv_now(&loop_);
    scheduler_.set_on_change([this] {
        if (!dispatching_) {
            rearm();
        }
    });
    // A task posted by a socket or a signal runs at the time it came, not the last dispatch's.
    scheduler_.set_clock([this] { return elapsed(); });
    return true;
}

LiveLoop::~LiveLoop() {
    scheduler_.set_on_change(nullptr);
    scheduler_.set_clock(nullptr);
    if (!loop_open_) {
        return;
    }
    if (timer_open_ && !uv_is_closing(reinterpret_cast<uv_handle_t *>(&timer_))) {
        uv_close(reinterpret_cast<uv_handle_t *>(&timer_), nullptr);
    }
    for (size_t i = 0; i < signals_open_; ++i) {
        uv_close(reinterpret_cast<uv_handle_t *>(&signals_[i]), nullptr);
    }
    if (prepare_open_) {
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

bool LiveLoop::catch_signals(std::function<void(int)> handler, std::string *error) {
    on_signal_ = std::move(handler);
    const int signums[] = {SIGINT, SIGTERM};
    while (signals_open_ < 2) {
        uv_signal_t &handle = signals_[signals_open_];
        int rc = uv_signal_init(&loop_, &handle);
        if (rc != 0) {
            *error = failed("catch SIGINT and SIGTERM", rc);
            return false;
        }
        ++signals_open_;
        handle.data = this;
        rc = uv_signal_start_oneshot(&handle, &LiveLoop::on_signal, signums[signals_open_ - 1]);
        if (rc != 0) {
            *error = failed("catch SIGINT and SIGTERM", rc);
            return false;
        }
        uv_unref(reinterpret_cast<uv_handle_t *>(&handle));
    }
    return true;
}

void LiveLoop::on_signal(uv_signal_t *handle, int signum) {
    auto *self = static_cast<LiveLoop *>(handle->data);
    if (self->on_signal_) {
        self->on_signal_(signum);
    }
}

bool LiveLoop::before_each_wait(std::function<void()> hook, std::string *error) {
    if (!prepare_open_) {
        int rc = uv_prepare_init(&loop_, &prepare_);
        if (rc != 0) {
            *error = failed("watch the loop's waits", rc);
            return false;
        }
        prepare_open_ = true;
        prepare_.data = this;
        uv_prepare_start(&prepare_, &LiveLoop::on_prepare);
        uv_unref(reinterpret_cast<uv_handle_t *>(&prepare_));
    }
    before_wait_ = std::move(hook);
    return true;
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
