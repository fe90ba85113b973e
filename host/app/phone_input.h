// One input to the simulated phone, as --at writes it ("key-down:-7", "pen-move:12,40",
// "card-out"): what a script, the window and a recorded run give, in one form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// What the phone's surroundings can change during a run.
enum class Condition : uint8_t {
    Card,    // the memory card: in or out
    Sim,     // the SIM card: in or out
    Network, // the network: up or down
    Space,   // free space on the drives: low or as it was
};

struct PhoneInput {
    enum class Kind : uint8_t {
        KeyTap, // a key down and at once up again
        KeyDown,
        KeyUp,
        Pen,         // event is VM_PEN_EVENT_*, at (x, y) in screen pixels
        SystemEvent, // event is the VM_MSG_* the platform sends
        Quit,        // the phone closes the application
        Condition,
    };
    Kind kind = Kind::KeyTap;
    int32_t code = 0;  // the key
    int32_t event = 0; // the pen's or the system's event
    int32_t x = 0;
    int32_t y = 0;
    host::Condition condition = host::Condition::Card;
    // The condition's new state: the card or SIM in, the network up, the space low.
    bool on = false;

    static PhoneInput key(Kind kind, int32_t code) { return {kind, code}; }
    static PhoneInput pen(int32_t event, int32_t x, int32_t y) {
        return {Kind::Pen, 0, event, x, y};
    }
    static PhoneInput system_event(int32_t message) { return {Kind::SystemEvent, 0, message}; }
    static PhoneInput change(host::Condition condition, bool on) {
        PhoneInput input{Kind::Condition};
        input.condition = condition;
        input.on = on;
        return input;
    }
    bool operator==(const PhoneInput &) const = default;
};

// The input an action text names; nullopt with one line in *error for a text that is none.
std::optional<PhoneInput> parse_phone_input(std::string_view text, std::string *error);
// The action text of input, which parse_phone_input reads back as the same input.
std::string phone_input_text(const PhoneInput &input);

// The condition's word in traces and the window ("card", "sim", "network", "space"), and the
// word for its state ("in", "out"; "up", "down"; "low", "ok").
const char *condition_name(Condition condition);
const char *condition_state_name(Condition condition, bool on);

// An action that --at takes: its form ("key-down:CODE") and what it does, for the help.
struct PhoneAction {
    const char *form;
    const char *does;
};
const std::vector<PhoneAction> &phone_actions();

} // namespace host
