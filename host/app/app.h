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

    void set_sysevt_callback(vm_sysevt_cb cb) { sysevt_.launcher = cb; }
    void set_key_callback(vm_key_cb cb) { key_.launcher = cb; }
    void set_pen_callback(vm_pen_cb cb) { pen_.launcher = cb; }
    // A store module's registrations (through the lookup the module host gives it): each takes
    // the launcher's place while the module holds it; a null callback hands it back.
    void set_module_sysevt_callback(int32_t module, vm_sysevt_cb cb) { sysevt_.hold(module, cb); }
    void set_module_key_callback(int32_t module, vm_key_cb cb) { key_.hold(module, cb); }
    void set_module_pen_callback(int32_t module, vm_pen_cb cb) { pen_.hold(module, cb); }
    // Drops every callback the module still holds, so that the launcher's own are given the
    // events again; what was dropped, in words ("key callback").
    std::vector<std::string> drop_module_callbacks(int32_t module);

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

    // A callback of the launcher's, and the one a store module put in its place meanwhile.
    template <typename Callback> struct Registered {
        Callback launcher = nullptr;
        Callback module = nullptr;
        int32_t holder = 0; // the module's handle
        Callback active() const { return module != nullptr ? module : launcher; }
        void hold(int32_t handle, Callback cb) {
            module = cb;
            holder = handle;
        }
        // Whether handle held it; it holds nothing afterwards.
        bool drop(int32_t handle) {
            bool held = module != nullptr && holder == handle;
            if (held) {
                module = nullptr;
            }
            return held;
        }
    };

    Scheduler &scheduler_;
    Trace &trace_;
    Registered<vm_sysevt_cb> sysevt_;
    Registered<vm_key_cb> key_;
    Registered<vm_pen_cb> pen_;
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
