// Every input of a run, from the --at script or the window, in one place: each is carried
// out here on the run's clock (keys through the keypad, the rest by the application's
// delivery or the phone's conditions), and whoever records the run sees each as it happens.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/phone_input.h"

namespace host {

class App;
class Keypad;
class PhoneConditions;
class Scheduler;

class Inputs {
  public:
    Inputs(Scheduler &scheduler, App &app, Keypad &keypad, PhoneConditions &conditions)
        : scheduler_(scheduler), app_(app), keypad_(keypad), conditions_(conditions) {}
    Inputs(const Inputs &) = delete;
    Inputs &operator=(const Inputs &) = delete;

    // The action text at ms; false with one line in *error for a text that is no action.
    bool schedule(uint64_t ms, const std::string &text, std::string *error);
    void schedule(uint64_t ms, const PhoneInput &input);
    // Carries input out now. Called by a task on the run's scheduler, never from inside a
    // launcher callback.
    void perform(const PhoneInput &input);
    // observer(ms, input) sees each input just before it is carried out; null for none.
    void set_observer(std::function<void(uint64_t ms, const PhoneInput &)> observer) {
        observer_ = std::move(observer);
    }

  private:
    Scheduler &scheduler_;
    App &app_;
    Keypad &keypad_;
    PhoneConditions &conditions_;
    std::function<void(uint64_t, const PhoneInput &)> observer_;
};

} // namespace host
