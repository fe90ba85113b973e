// The application's life on the simulated phone: its callbacks, the system events, keys and
// pen, and the exit.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "log/trace_event.h"
#include "platform/vm_types.h"

namespace host {

// The handle of the one application the simulator runs, the launcher.
inline constexpr int32_t kLauncherAppHandle = 1;

class Scheduler;
class Trace;

class App {
  public:
    App(Scheduler &scheduler, Trace &trace);

    void set_sysevt_callback(vm_sysevt_cb cb) { sysevt_ = cb; }
    void set_key_callback(vm_key_cb cb) { key_ = cb; }
    void set_pen_callback(vm_pen_cb cb) { pen_ = cb; }

    // Runs the application entry, then has create and paint delivered by the loop.
    void launch(const std::function<void()> &entry);

    // The one path by which every event source (system events, keys, pen, timers, sockets,
    // the window) calls into the launcher: the event is traced, then callback runs; after it
    // returns, whoever watches the deliveries looks, and an exit the launcher asked for during
    // it is carried out. Nothing is delivered once the run has ended. Never call it from
    // inside a launcher callback: post it.
    void deliver(const TraceEvent &event, const std::function<void()> &callback);
    // The same for the sources that come many times a second (timers, TCP events): the event
    // is built by make_event only when the trace is written.
    template <typename MakeEvent>
    void deliver_lazily(MakeEvent make_event, const std::function<void()> &callback) {
        if (ended_) {
            return;
        }
        if (trace_recording()) {
            emit(make_event());
        }
        run(callback);
    }
    // Called after every delivered callback has returned, before an exit it asked for is
    // carried out (launcher-sim reads the launcher's state there); null for none.
    void set_after_delivery(std::function<void()> after) { after_delivery_ = std::move(after); }

    // Deliveries of the application's own callbacks.
    void deliver_sysevt(int32_t message, int32_t param = 0);
    void deliver_key(int32_t event, int32_t keycode);
    void deliver_pen(int32_t event, int32_t x, int32_t y);
    void invoke_timer(vm_timer_cb cb, int32_t timer_id);

    // vm_exit_app: the quit event follows once the current callback has returned.
    void request_exit();
    // The platform closes the application (the phone's own quit): the quit event, then the
    // run ends with reason and status.
    void platform_quit(const std::string &reason = "quit", int status = 0);

    // Ends the run: records the exit and stops the loop. Called once; later calls are ignored.
    void end(const std::string &reason, int status);
    bool ended() const { return ended_; }
    int exit_status() const { return status_; }
    // Why the run ended ("exit_app", "quit", "timeout", "SIGINT", ...); empty before the end.
    const std::string &end_reason() const { return end_reason_; }
    // Something to do once the run ends, before the exit is recorded (the final screen, the
    // heap report); run in the order added.
    void add_on_end(std::function<void()> on_end) { on_end_.push_back(std::move(on_end)); }

  private:
    void deliver_quit(const std::string &reason, int status);
    bool trace_recording() const;
    void emit(const TraceEvent &event);
    void run(const std::function<void()> &callback);

    Scheduler &scheduler_;
    Trace &trace_;
    vm_sysevt_cb sysevt_ = nullptr;
    vm_key_cb key_ = nullptr;
    vm_pen_cb pen_ = nullptr;
    bool exit_requested_ = false;
    bool quit_posted_ = false;
    bool ended_ = false;
    int status_ = 0;
    std::string end_reason_;
    std::function<void()> after_delivery_;
    std::vector<std::function<void()>> on_end_;
};

// The platform's name of a system event ("VM_MSG_PAINT"), or "" for another number.
const char *sysevt_name(int32_t message);

} // namespace host
