#include "app/inputs.h"

#include "ops/runtime.h"

namespace host {

bool Inputs::schedule(uint64_t ms, const std::string &text, std::string *error) {
    std::optional<PhoneInput> input = parse_phone_input(text, error);
    if (input) {
        schedule(ms, *input);
    }
    return input.has_value();
}

void Inputs::schedule(uint64_t ms, const PhoneInput &input) {
    rt_.scheduler.at(ms, [this, input] { perform(input); });
}

void Inputs::perform(const PhoneInput &input) {
    if (rt_.app.ended()) {
        return;
    }
    if (observer_) {
        observer_(rt_.scheduler.now(), input);
    }
    using Kind = PhoneInput::Kind;
    switch (input.kind) {
    case Kind::KeyTap:
        rt_.keypad.down(input.code);
        rt_.keypad.up(input.code);
        break;
    case Kind::KeyDown:
        rt_.keypad.down(input.code);
        break;
    case Kind::KeyUp:
        rt_.keypad.up(input.code);
        break;
    case Kind::Pen:
        rt_.app.deliver_pen(input.event, input.x, input.y);
        break;
    case Kind::SystemEvent:
        rt_.app.deliver_sysevt(input.event);
        break;
    case Kind::Quit:
        rt_.app.platform_quit();
        break;
    case Kind::Condition:
        rt_.conditions.set(input.condition, input.on);
        break;
    }
}

} // namespace host
