#include "app/keypad.h"

#include "loop/scheduler.h"
#include "platform/vm_types.h"

namespace host {

Keypad::Keypad(Scheduler &scheduler, Deliver deliver)
    : scheduler_(scheduler), deliver_(std::move(deliver)) {}

void Keypad::down(int32_t code) {
    if (is_down(code)) {
        return;
    }
    const uint64_t press = ++presses_;
    held_[code] = press;
    deliver_(VM_KEY_EVENT_DOWN, code);
    arm(code, press, scheduler_.now() + kKeyLongPressMs, VM_KEY_EVENT_LONG_PRESS);
}

std::vector<int32_t> Keypad::held() const {
    std::vector<int32_t> codes;
    for (const auto &entry : held_) {
        codes.push_back(entry.first);
    }
    return codes;
}

void Keypad::up(int32_t code) {
    if (held_.erase(code) != 0) {
        deliver_(VM_KEY_EVENT_UP, code);
    }
}

// The scheduler cannot take a task back: a task of a press that has ended finds the key up, or
// down for a later press, and does nothing.
void Keypad::arm(int32_t code, uint64_t press, uint64_t when, int32_t event) {
    scheduler_.at(when, [this, code, press, when, event] {
        auto held = held_.find(code);
        if (held == held_.end() || held->second != press) {
            return;
        }
        deliver_(event, code);
        arm(code, press, when + kKeyRepeatMs, VM_KEY_EVENT_REPEAT);
    });
}

} // namespace host
