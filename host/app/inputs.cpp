/*
 * Turns an action, given as text or already parsed, into a task at its time, which shows the input
 * to the observer and then hands it to the keypad, the application or the conditions.
 */
#include "app/inputs.h"

#include "app/app.h"
#include "app/conditions.h"
#include "app/keypad.h"
#include "loop/scheduler.h"

namespace host {

bool Inputs::schedule(uint64_t ms, const std::string &text, std::string *error) {
    std::optional<PhoneInput> input = parse_phone_input(text, error);
    if (input) {
        schedule(ms, *input);
    }
    return input.has_value();
}

void Inputs::schedule(uint64_t ms, const PhoneInput &input) {
    // Captures input by copy, since the caller's object may be gone when the task runs.
    scheduler_.at(ms, [this, input] { perform(input); });
}

void Inputs::perform(const PhoneInput &input) {
    // Without this, a task that runs after the end could still change the conditions and reach the
    // observer.
    if (app_.ended()) {
        return;
    }
    if (observer_) {
        observer_(scheduler_.now(), input);
    }
    using Kind = PhoneInput::Kind;
    switch (input.kind) {
    case Kind::KeyTap:
        // A tap on a key already held adds no second press: down does nothing and up releases it.
        keypad_.down(input.code);
        keypad_.up(input.code);
        break;
    case Kind::KeyDown:
        keypad_.down(input.code);
        break;
    case Kind::KeyUp:
        keypad_.up(input.code);
        break;
    case Kind::Pen:
        app_.deliver_pen(input.event, input.x, input.y);
        break;
    case Kind::SystemEvent:
        app_.deliver_sysevt(input.event);
        break;
    case Kind::Quit:
        app_.platform_quit();
        break;
    case Kind::Condition:
        conditions_.set(input.condition, input.on);
        break;
    }
}

} // namespace host
