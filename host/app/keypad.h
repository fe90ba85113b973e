// The phone's keypad on the run's clock: a key goes down and up, and a key held down gives
// the long press and then repeats, as the platform's key events define them. The script and
// the window both press keys here, so a held key does the same whichever pressed it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace host {

class Scheduler;

class Keypad {
  public:
    // The platform's timing: the long press comes this long after the key went down, and
    // then a repeat every kKeyRepeatMs until it goes up.
    static constexpr uint64_t kKeyLongPressMs = 800;
    static constexpr uint64_t kKeyRepeatMs = 150;

    // deliver(event, code) hands a key event (VM_KEY_EVENT_*) to the application.
    using Deliver = std::function<void(int32_t event, int32_t code)>;
    Keypad(Scheduler &scheduler, Deliver deliver);

    // The key goes down now; a key already down is not pressed again.
    void down(int32_t code);
    // The key goes up now; a key that is not down does nothing.
    void up(int32_t code);
    bool is_down(int32_t code) const { return held_.count(code) != 0; }
    // The keys down now, in order of their codes.
    std::vector<int32_t> held() const;

  private:
    // The next event of the press numbered press, at when, if that press still holds.
    void arm(int32_t code, uint64_t press, uint64_t when, int32_t event);

    Scheduler &scheduler_;
    Deliver deliver_;
    std::map<int32_t, uint64_t> held_; // key code -> the number of its press
    uint64_t presses_ = 0;
};

} // namespace host
