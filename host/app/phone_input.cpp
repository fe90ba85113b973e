/*
 * Turns action texts such as "pen-up:3,4" into PhoneInput values and back, and gives the words for
 * conditions and their states. Both directions walk the same two constant tables, whole words
 * first and then prefixes with an argument, so a new row serves the parser and the writer alike.
 * The help list in phone_actions is separate and has to be kept in step with the tables by hand.
 */
#include "app/phone_input.h"

#include <array>
#include <charconv>

#include "platform/vm_types.h"

namespace host {

namespace {

using InputKind = PhoneInput::Kind;

// The words of an action with no argument, each with its input.
struct InputWord {
    const char *text;
    PhoneInput input;
};

// The flag follows Condition's own sense, so "space-low" carries true and "space-ok" false, while
// for the other conditions true means present or working. The inputs have to stay distinct, since
// phone_input_text returns the first row equal to its input.
const std::array kInputWords{
    InputWord{"rsk", PhoneInput::key(InputKind::KeyTap, VM_KEY_RIGHT_SOFTKEY)},
    InputWord{"hide", PhoneInput::system_event(VM_MSG_HIDE)},
    InputWord{"inactive", PhoneInput::system_event(VM_MSG_INACTIVE)},
    InputWord{"show", PhoneInput::system_event(VM_MSG_PAINT)},
    InputWord{"quit", PhoneInput{InputKind::Quit}},
    InputWord{"card-out", PhoneInput::change(Condition::Card, false)},
    InputWord{"card-in", PhoneInput::change(Condition::Card, true)},
    InputWord{"sim-out", PhoneInput::change(Condition::Sim, false)},
    InputWord{"sim-in", PhoneInput::change(Condition::Sim, true)},
    InputWord{"net-down", PhoneInput::change(Condition::Network, false)},
    InputWord{"net-up", PhoneInput::change(Condition::Network, true)},
    InputWord{"space-low", PhoneInput::change(Condition::Space, true)},
    InputWord{"space-ok", PhoneInput::change(Condition::Space, false)},
};

// The actions with an argument: a key code, or a point.
struct InputPrefix {
    const char *text;
    InputKind kind;
    int32_t event; // the pen's
};

// Each text ends in its only colon, so none is the start of another: "key-down:5" does not match
// "key:". The order of the rows therefore does not matter to the parser. The event is read for pen
// rows only.
const std::array kInputPrefixes{
    InputPrefix{"key:", InputKind::KeyTap, 0},
    InputPrefix{"key-down:", InputKind::KeyDown, 0},
    InputPrefix{"key-up:", InputKind::KeyUp, 0},
    InputPrefix{"pen-down:", InputKind::Pen, VM_PEN_EVENT_DOWN},
    InputPrefix{"pen-move:", InputKind::Pen, VM_PEN_EVENT_MOVE},
    InputPrefix{"pen-up:", InputKind::Pen, VM_PEN_EVENT_UP},
};

// The whole text has to be one decimal number in range. from_chars takes a minus sign but no plus
// sign or leading blank, so "+5" fails; "12x" fails because end stops at the x, and "2147483648"
// fails through ec. Use value only after a true result: "12x" leaves 12 in it.
bool parse_input_int(std::string_view text, int32_t &value) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

} // namespace

// A failure writes to error without a null check, so callers must pass a string; success leaves it
// as it was.
std::optional<PhoneInput> parse_phone_input(std::string_view text, std::string *error) {
    for (const InputWord &word : kInputWords) {
        if (text == word.text) {
            return word.input;
        }
    }
    for (const InputPrefix &prefix : kInputPrefixes) {
        if (!text.starts_with(prefix.text)) {
            continue;
        }
        // For "key-down:-7" the prefix takes 9 characters and leaves "-7". The matching row
        // settles the result: a bad argument is reported at once, with no later row tried.
        const std::string_view argument = text.substr(std::string_view(prefix.text).size());
        if (prefix.kind != InputKind::Pen) {
            int32_t code = 0;
            if (parse_input_int(argument, code)) {
                return PhoneInput::key(prefix.kind, code);
            }
            *error = "the key code in '" + std::string(text) +
                     "' is not a whole number from -2147483648 to 2147483647";
            return std::nullopt;
        }
        // The split is at the first comma, so "12,40" gives x 12 and y 40. In "1,2,3" the second
        // part is "2,3", which parse_input_int refuses.
        const size_t comma = argument.find(',');
        int32_t x = 0;
        int32_t y = 0;
        if (comma != std::string_view::npos && parse_input_int(argument.substr(0, comma), x) &&
            parse_input_int(argument.substr(comma + 1), y)) {
            return PhoneInput::pen(prefix.event, x, y);
        }
        *error = "the point in '" + std::string(text) + "' is not X,Y (two whole numbers)";
        return std::nullopt;
    }
    *error = "unknown action '" + std::string(text) + "' (launcher-sim --help lists them)";
    return std::nullopt;
}

// Words are tried before prefixes, so a tap of the right soft key is written "rsk" even when it
// was read from "key:" and its code. The comparison covers every field, including those the kind
// does not use.
std::string phone_input_text(const PhoneInput &input) {
    for (const InputWord &word : kInputWords) {
        if (word.input == input) {
            return word.text;
        }
    }
    for (const InputPrefix &prefix : kInputPrefixes) {
        if (prefix.kind == input.kind && prefix.kind != InputKind::Pen) {
            return prefix.text + std::to_string(input.code);
        }
        // Key kinds have one row each and have returned above; the pen rows share a kind and are
        // told apart by event.
        if (prefix.kind == input.kind && prefix.event == input.event) {
            return prefix.text + std::to_string(input.x) + "," + std::to_string(input.y);
        }
    }
    // A system event or a pen event that no action names: none of ours makes one.
    return "";
}

const char *condition_name(Condition condition) {
    switch (condition) {
    case Condition::Card:
        return "card";
    case Condition::Sim:
        return "sim";
    case Condition::Network:
        return "network";
    case Condition::Space:
        return "space";
    }
    // Reached only by a value outside the enumerators. Without a default label, a compiler can
    // warn when a new Condition has no case.
    return "";
}

const char *condition_state_name(Condition condition, bool on) {
    switch (condition) {
    case Condition::Card:
    case Condition::Sim:
        return on ? "in" : "out";
    case Condition::Network:
        return on ? "up" : "down";
    case Condition::Space:
        return on ? "low" : "ok";
    }
    return "";
}

// Built on the first call and kept until the program exits, so a caller may hold on to the
// reference.
const std::vector<PhoneAction> &phone_actions() {
    static const std::vector<PhoneAction> actions = {
        {"rsk", "the right soft key, down and up"},
        {"key:CODE", "a key down and up (CODE a 32-bit integer, the keys in the window's list)"},
        {"key-down:CODE", "a key down; held, it gives the long press and then repeats"},
        {"key-up:CODE", "a key up"},
        {"pen-down:X,Y", "the pen touches the screen at X,Y (screen pixels)"},
        {"pen-move:X,Y", "the pen moves to X,Y"},
        {"pen-up:X,Y", "the pen leaves the screen at X,Y"},
        {"hide", "the application goes to the background (VM_MSG_HIDE)"},
        {"inactive", "the application is covered (VM_MSG_INACTIVE)"},
        {"show", "the platform paints again (VM_MSG_PAINT)"},
        {"card-out", "the memory card is taken out (its open files are lost)"},
        {"card-in", "the memory card is put back"},
        {"sim-out", "the SIM card is taken out"},
        {"sim-in", "the SIM card is put back"},
        {"net-down", "the network goes down: connects fail, open connections break"},
        {"net-up", "the network comes back"},
        {"space-low", "the drives have 100 KiB left from now on"},
        {"space-ok", "the drives have their room back"},
        {"quit", "the phone closes the application (VM_MSG_QUIT)"},
    };
    return actions;
}

} // namespace host
