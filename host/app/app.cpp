/*
 * Carries events into the application's callbacks and takes the run from launch to its recorded
 * exit. Events pass through deliver or its lazy twin, which drop them once the run has ended,
 * trace them and hand the callback to run. An exit request only sets a flag, which run turns into
 * one posted quit after the callback returns. That quit delivers VM_MSG_QUIT and then ends the
 * run, which calls the end hooks and stops the loop.
 */
#include "app/app.h"

#include "log/trace.h"
#include "loop/scheduler.h"

namespace host {

const char *sysevt_name(int32_t message) {
    switch (message) {
    case VM_MSG_PAINT:
        return "VM_MSG_PAINT";
    case VM_MSG_INACTIVE:
        return "VM_MSG_INACTIVE";
    case VM_MSG_CREATE:
        return "VM_MSG_CREATE";
    case VM_MSG_QUIT:
        return "VM_MSG_QUIT";
    case VM_MSG_HIDE:
        return "VM_MSG_HIDE";
    default:
        return "";
    }
}

App::App(Scheduler &scheduler, Trace &trace) : scheduler_(scheduler), trace_(trace) {
    // The invoker captures this, so the scheduler must fire no timer once this App is gone.
    scheduler_.set_timer_invoker([this](vm_timer_cb cb, int32_t id) { invoke_timer(cb, id); });
}

void App::launch(const std::function<void()> &entry) {
    deliver(TraceEvent("start"), entry);
    // If entry asked to exit, run has already posted the quit by now, ahead of create and paint.
    scheduler_.post([this] { deliver_sysevt(VM_MSG_CREATE); });
    scheduler_.post([this] { deliver_sysevt(VM_MSG_PAINT); });
}

void App::deliver(const TraceEvent &event, const std::function<void()> &callback) {
    if (ended_) {
        return;
    }
    emit(event);
    run(callback);
}

bool App::trace_recording() const {
    return trace_.recording();
}

void App::emit(const TraceEvent &event) {
    trace_.emit(event);
}

void App::run(const std::function<void()> &callback) {
    callback();
    if (after_delivery_) {
        after_delivery_();
    }
    // Further deliveries before the quit runs still find exit_requested_ set, so quit_posted_
    // keeps them from posting another. Posting instead of calling lets the current callback return
    // first.
    if (exit_requested_ && !quit_posted_) {
        quit_posted_ = true;
        scheduler_.post([this] { deliver_quit("exit_app", 0); });
    }
}

void App::deliver_sysevt(int32_t message, int32_t param) {
    deliver_lazily(
        [message] {
            return std::move(
                TraceEvent("sysevt").add("message", message).add("name", sysevt_name(message)));
        },
        [&] {
            // The callback is looked up after the event is traced, so an event nobody registered
            // for still appears in the trace and still goes through run.
            if (vm_sysevt_cb cb = sysevt_.active()) {
                cb(message, param);
            }
        });
}

void App::deliver_key(int32_t event, int32_t keycode) {
    // An application that asked to exit is only told to quit: a key still queued behind the one
    // that ended it (its release, say) is not its any more.
    if (exit_requested_) {
        return;
    }
    deliver_lazily(
        [event, keycode] {
            return std::move(TraceEvent("key").add("action", event).add("code", keycode));
        },
        [&] {
            if (vm_key_cb cb = key_.active()) {
                cb(event, keycode);
            }
        });
}

void App::deliver_pen(int32_t event, int32_t x, int32_t y) {
    if (exit_requested_) {
        return;
    }
    deliver_lazily(
        [event, x, y] {
            return std::move(TraceEvent("pen").add("action", event).add("x", x).add("y", y));
        },
        [&] {
            if (vm_pen_cb cb = pen_.active()) {
                cb(event, x, y);
            }
        });
}

void App::invoke_timer(vm_timer_cb cb, int32_t timer_id) {
    deliver_lazily([timer_id] { return std::move(TraceEvent("timer_fire").add("id", timer_id)); },
                   [&] {
                       if (cb != nullptr) {
                           cb(timer_id);
                       }
                   });
}

std::vector<std::string> App::drop_module_callbacks(int32_t module) {
    std::vector<std::string> dropped;
    if (sysevt_.drop(module)) {
        dropped.push_back("system event callback");
    }
    if (key_.drop(module)) {
        dropped.push_back("key callback");
    }
    if (pen_.drop(module)) {
        dropped.push_back("pen callback");
    }
    return dropped;
}

void App::request_exit() {
    if (!exit_requested_) {
        trace_.emit(TraceEvent("exit_app"));
    }
    exit_requested_ = true;
}

void App::deliver_quit(const std::string &reason, int status) {
    // A platform quit can end the run while an exit_app quit is still queued; the queued one then
    // stops here, and the first reason and status stand.
    if (ended_) {
        return;
    }
    quit_posted_ = true; // so the quit event itself posts no second one
    deliver_sysevt(VM_MSG_QUIT);
    end(reason, status);
}

void App::platform_quit(const std::string &reason, int status) {
    deliver_quit(reason, status);
}

void App::end(const std::string &reason, int status) {
    if (ended_) {
        return;
    }
    // Set before the hooks run, so a hook that calls end or delivers an event returns at once
    // instead of recursing.
    ended_ = true;
    status_ = status;
    end_reason_ = reason;
    for (const auto &on_end : on_end_) {
        on_end();
    }
    trace_.emit(TraceEvent("exit").add("reason", reason).add("status", status));
    scheduler_.stop();
}

} // namespace host
