// The phone's inputs as --at writes them: each text is one input, and each input prints back
// as the text that gives it again.
#include "app/phone_input.h"

#include <gtest/gtest.h>

#include "platform/vm_types.h"

namespace phone_input_test {

using host::Condition;
using host::PhoneInput;
using InputKind = PhoneInput::Kind;

// The table is used in both directions on its own: the text is parsed and compared with the
// hand-built input, and that hand-built input, not the parsed one, is printed. A mistake in
// parsing therefore cannot be hidden by a matching mistake in printing.
TEST(PhoneInput, EachActionIsOneInputAndPrintsBackTheSame) {
    struct Case {
        const char *text;
        PhoneInput input;
    };
    // Key codes are signed decimal numbers, so "key:53" is the character '5', and INT32_MIN and
    // INT32_MAX are the ends of the range that must still parse. Space is the odd condition: its
    // flag is true for space-low, while card-out, sim-out and net-down carry false.
    const Case cases[] = {
        {"rsk", PhoneInput::key(InputKind::KeyTap, VM_KEY_RIGHT_SOFTKEY)},
        {"key:53", PhoneInput::key(InputKind::KeyTap, '5')},
        {"key-down:-6", PhoneInput::key(InputKind::KeyDown, VM_KEY_LEFT_SOFTKEY)},
        {"key-up:-2147483648", PhoneInput::key(InputKind::KeyUp, INT32_MIN)},
        {"pen-down:0,0", PhoneInput::pen(VM_PEN_EVENT_DOWN, 0, 0)},
        {"pen-move:239,-5", PhoneInput::pen(VM_PEN_EVENT_MOVE, 239, -5)},
        {"pen-up:12,2147483647", PhoneInput::pen(VM_PEN_EVENT_UP, 12, INT32_MAX)},
        {"hide", PhoneInput::system_event(VM_MSG_HIDE)},
        {"inactive", PhoneInput::system_event(VM_MSG_INACTIVE)},
        {"show", PhoneInput::system_event(VM_MSG_PAINT)},
        {"quit", PhoneInput{InputKind::Quit}},
        {"card-out", PhoneInput::change(Condition::Card, false)},
        {"card-in", PhoneInput::change(Condition::Card, true)},
        {"sim-out", PhoneInput::change(Condition::Sim, false)},
        {"sim-in", PhoneInput::change(Condition::Sim, true)},
        {"net-down", PhoneInput::change(Condition::Network, false)},
        {"net-up", PhoneInput::change(Condition::Network, true)},
        {"space-low", PhoneInput::change(Condition::Space, true)},
        {"space-ok", PhoneInput::change(Condition::Space, false)},
    };
    for (const Case &c : cases) {
        std::string error;
        std::optional<PhoneInput> input = host::parse_phone_input(c.text, &error);
        // Stops the test on a refusal, because the next line dereferences the optional.
        ASSERT_TRUE(input) << c.text << ": " << error;
        EXPECT_EQ(*input, c.input) << c.text;
        EXPECT_EQ(host::phone_input_text(c.input), c.text);
    }
    // The right soft key tapped is "rsk", however it was written.
    EXPECT_EQ(host::phone_input_text(*host::parse_phone_input("key:-7", nullptr)), "rsk");
}

TEST(PhoneInput, ATextThatIsNoActionIsRefusedWithItsReason) {
    struct Case {
        const char *text;
        // A part of the expected message; it is searched for, so the wording around it may change.
        const char *says;
    };
    // Names match exactly, so a capital or a trailing space makes an unknown action. 4294967296 is
    // 2^32, which would become 0 if it were cut to 32 bits, and the pen would land at 0,0 instead
    // of the text being refused.
    const Case cases[] = {
        {"dance", "unknown action 'dance'"},
        {"", "unknown action ''"},
        {"RSK", "unknown action"},
        {"rsk ", "unknown action"},
        {"key-down:", "key code"},
        {"key-down:x", "key code"},
        {"key-up:99999999999", "key code"},
        {"key:1.5", "key code"},
        {"pen-down:1", "X,Y"},
        {"pen-down:1,", "X,Y"},
        {"pen-move:,2", "X,Y"},
        {"pen-up:1,2,3", "X,Y"},
        {"pen-up:1;2", "X,Y"},
        {"pen-down:4294967296,0", "X,Y"},
        {"card-gone", "unknown action"},
    };
    for (const Case &c : cases) {
        std::string error;
        EXPECT_FALSE(host::parse_phone_input(c.text, &error)) << c.text;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.text << ": " << error;
    }
}

// Adding a phone action does not fail this test: it checks that the forms listed here are present,
// not that there are no others.
TEST(PhoneInput, TheHelpListsEveryActionForm) {
    std::string forms;
    for (const host::PhoneAction &action : host::phone_actions()) {
        // The space after each form marks its end, and the expected texts carry it too, so "rsk "
        // is not found in a longer form that merely starts with rsk.
        forms += std::string(action.form) + " ";
    }
    for (const char *form :
         {"rsk ", "key:CODE ", "key-down:CODE ", "key-up:CODE ", "pen-down:X,Y ", "pen-move:X,Y ",
          "pen-up:X,Y ", "hide ", "inactive ", "show ", "card-out ", "card-in ", "sim-out ",
          "sim-in ", "net-down ", "net-up ", "space-low ", "space-ok ", "quit "}) {
        EXPECT_NE(forms.find(form), std::string::npos) << form;
    }
}

} // namespace phone_input_test
