/*
 * Runs the application's life on the phone: its entry, its events and its end. launch runs the
 * entry and posts the first system events; later input arrives through the deliver methods,
 * invoke_timer and the actions put on the scheduler. request_exit only records the wish, and run
 * answers it after a callback by posting deliver_quit. exit_requested_, quit_posted_ and ended_
 * hold how far the ending has come, and end stops the scheduler.
 */
#include "core/app.h"

#include <charconv>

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
    // The scheduler keeps a lambda that holds this, so the App has to be alive whenever a timer
    // fires.
    scheduler_.set_timer_invoker([this](vm_timer_cb cb, int32_t id) { invoke_timer(cb, id); });
}

// The entry runs before launch returns, while the two messages are posted, create before paint. If
// the entry asks to exit, run posts the quit ahead of both.
void App::launch(const std::function<void()> &entry) {
    deliver(TraceEvent("start"), entry);
    scheduler_.post([this] { deliver_sysevt(VM_MSG_CREATE); });
    scheduler_.post([this] { deliver_sysevt(VM_MSG_PAINT); });
}

void App::deliver(const TraceEvent &event, const std::function<void()> &callback) {
    if (ended_) {
        return;
    }
    // The event is traced before the callback runs, so whatever the callback traces comes after
    // its cause.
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
    // The hook runs before the exit test, so a request_exit made inside it is noticed in the same
    // round.
    if (after_delivery_) {
        after_delivery_();
    }
    // The quit is posted rather than delivered here, and quit_posted_ keeps later callbacks from
    // posting another. A key callback that calls request_exit therefore returns first and is told
    // to quit afterwards.
    if (exit_requested_ && !quit_posted_) {
        quit_posted_ = true;
        scheduler_.post([this] { deliver_quit("exit_app", 0); });
    }
}

// Has no exit_requested_ test, unlike the key and pen methods: VM_MSG_QUIT has to get through
// after the application has asked to exit.
void App::deliver_sysevt(int32_t message, int32_t param) {
    deliver_lazily(
        [message] {
            // add works on a temporary, so the event is moved into the lambda's result, which is
            // returned by value.
            return std::move(
                TraceEvent("sysevt").add("message", message).add("name", sysevt_name(message)));
        },
        [&] {
            // The callback is looked up when this step runs, not when the message was posted, so
            // one registered in between is used. With none active, nothing is called.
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
    // The same rule as for keys: once exit is requested, pen events still queued are neither
    // traced nor delivered.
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

// Returns the names of the callbacks that were dropped for the module, for the caller to report;
// empty when it had none.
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

// Repeated calls trace a single exit_app event. Nothing is posted here: run sees the flag when the
// current callback returns, so the application is not re-entered from its own call.
void App::request_exit() {
    if (!exit_requested_) {
        trace_.emit(TraceEvent("exit_app"));
    }
    exit_requested_ = true;
}

void App::deliver_quit(const std::string &reason, int status) {
    // A quit may already be waiting in the scheduler when platform_quit ends the run; it then
    // stops here.
    if (ended_) {
        return;
    }
    quit_posted_ = true; // so the quit event itself posts no second one
    // The application hears VM_MSG_QUIT before end sets ended_, because deliver drops everything
    // after that.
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
    // Set before the on_end_ functions run, so a nested call to end returns at once and deliver
    // ignores what they send. Their own trace events come before "exit", and the scheduler is
    // stopped last.
    ended_ = true;
    status_ = status;
    end_reason_ = reason;
    for (const auto &on_end : on_end_) {
        on_end();
    }
    trace_.emit(TraceEvent("exit").add("reason", reason).add("status", status));
    scheduler_.stop();
}

namespace {

bool parse_code(std::string_view text, int32_t &code) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), code);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

} // namespace

const std::vector<PhoneAction> &phone_actions() {
    static const std::vector<PhoneAction> actions = {
        {"rsk", "the right soft key, down and up"},
        {"key-down:CODE", "a key down (CODE a 32-bit integer, the keys in the window's list)"},
        {"key-up:CODE", "a key up"},
        {"hide", "the application goes to the background (VM_MSG_HIDE)"},
        {"inactive", "the application is covered (VM_MSG_INACTIVE)"},
        {"show", "the platform paints again (VM_MSG_PAINT)"},
        {"card-out", "the memory card is taken out (its open files are lost)"},
        {"card-in", "the memory card is put back"},
        {"quit", "the phone closes the application (VM_MSG_QUIT)"},
    };
    return actions;
}

// Checks the action now and runs it at ms. A key text with a good code is taken by the first
// branches; one with a bad code falls through to the later test on the same prefixes, which gives
// the error about the code. On failure nothing is scheduled.
bool App::schedule_action(uint64_t ms, const std::string &action, std::string *error) {
    std::function<void()> run;
    int32_t code = 0;
    std::string_view text(action);
    if (text == "rsk") {
        run = [this] {
            deliver_key(VM_KEY_EVENT_DOWN, VM_KEY_RIGHT_SOFTKEY);
            // If the key down makes the application ask to exit, deliver_key drops this key up.
            deliver_key(VM_KEY_EVENT_UP, VM_KEY_RIGHT_SOFTKEY);
        };
    } else if (text.starts_with("key-down:") && parse_code(text.substr(9), code)) {
        // "key-down:" has 9 characters, so "key-down:-7" leaves "-7". The number is captured by
        // value, since text only views the caller's string and may not outlive this call.
        run = [this, code] { deliver_key(VM_KEY_EVENT_DOWN, code); };
    } else if (text.starts_with("key-up:") && parse_code(text.substr(7), code)) {
        run = [this, code] { deliver_key(VM_KEY_EVENT_UP, code); };
    } else if (text == "hide") {
        run = [this] { deliver_sysevt(VM_MSG_HIDE); };
    } else if (text == "inactive") {
        run = [this] { deliver_sysevt(VM_MSG_INACTIVE); };
    } else if (text == "show") {
        run = [this] { deliver_sysevt(VM_MSG_PAINT); };
    } else if (text == "card-out" || text == "card-in") {
        bool inserted = text == "card-in";
        run = [this, inserted] {
            trace_.emit(TraceEvent("card").add("inserted", inserted));
            // Looked up when the action runs, so a handler set after scheduling is still called.
            if (card_handler_) {
                card_handler_(inserted);
            }
        };
    } else if (text == "quit") {
        run = [this] { platform_quit(); };
    } else if (text.starts_with("key-down:") || text.starts_with("key-up:")) {
        *error =
            "the key code in '" + action + "' is not a whole number from -2147483648 to 2147483647";
        return false;
    } else {
        std::string known;
        for (const PhoneAction &each : phone_actions()) {
            known += (known.empty() ? "" : ", ") + std::string(each.form);
        }
        *error = "unknown action '" + action + "' (" + known + ")";
        return false;
    }
    scheduler_.at(ms, std::move(run));
    return true;
}

} // namespace host
