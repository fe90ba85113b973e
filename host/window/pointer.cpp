/*
 * Turns mouse presses, moves and releases into pen and key input for the phone, or into a button
 * of the strip. What a press takes hold of is remembered until release or cancel, so the up that
 * follows matches the down, and moves count only for the pen.
 */
#include "window/pointer.h"

#include "platform/vm_types.h"

namespace host::window {

Pointer::Outcome Pointer::press(const SkinLayout &layout, const Placement &placement, int x,
                                int y) {
    if (holding_ != Holding::Nothing) {
        return {}; // a second button while one is down
    }
    const ScreenPoint point = screen_point(layout, placement, x, y);
    if (point.inside) {
        holding_ = Holding::Pen;
        pen_ = point;
        return {PhoneInput::pen(VM_PEN_EVENT_DOWN, point.x, point.y)};
    }
    if (std::optional<int32_t> code = key_at(layout, placement, x, y)) {
        holding_ = Holding::Key;
        key_ = *code;
        return {PhoneInput::key(PhoneInput::Kind::KeyDown, *code)};
    }
    return {std::nullopt, button_at(layout, placement, x, y)};
}

Pointer::Outcome Pointer::move(const SkinLayout &layout, const Placement &placement, int x, int y) {
    if (holding_ != Holding::Pen) {
        return {};
    }
    const ScreenPoint point = screen_point(layout, placement, x, y);
    if (point.x == pen_.x && point.y == pen_.y) {
        return {}; // within the same screen pixel
    }
    pen_ = point;
    return {PhoneInput::pen(VM_PEN_EVENT_MOVE, point.x, point.y)};
}

Pointer::Outcome Pointer::release(const SkinLayout &layout, const Placement &placement, int x,
                                  int y) {
    // The pen lifts where the button was let go, with no move sent first; a key needs no such
    // step, as its code was kept.
    if (holding_ == Holding::Pen) {
        pen_ = screen_point(layout, placement, x, y);
    }
    return cancel();
}

Pointer::Outcome Pointer::cancel() {
    // Cleared before the answer is made, so a release after a cancel gives nothing.
    const Holding was = holding_;
    holding_ = Holding::Nothing;
    if (was == Holding::Pen) {
        return {PhoneInput::pen(VM_PEN_EVENT_UP, pen_.x, pen_.y)};
    }
    if (was == Holding::Key) {
        return {PhoneInput::key(PhoneInput::Kind::KeyUp, key_)};
    }
    return {};
}

} // namespace host::window
