// Where everything lies in the window: the phone's body with its screen and keys, and the
// status strip under it, laid out for the profile's screen size at scale 1 (one unit is one
// of the screen's pixels), then placed in a window of any size at the largest scale that fits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gfx/canvas.h"
#include "window/window_command.h"

namespace host::window {

using gfx::Rect;

// A key of the phone's body.
struct SkinKey {
    int32_t code; // VM_KEY_*
    Rect rect;
    std::string label;   // the big text ("1", "OK"); empty for a key drawn as a sign
    std::string letters; // the small text under it ("abc"); may be empty
};

// A button of the status strip, and what it does.
struct StripButton {
    WindowCommand command;
    Rect rect;
};

struct SkinLayout {
    int width = 0; // the whole view at scale 1
    int height = 0;
    Rect body;   // the phone's body; empty for the bare screen
    Rect screen; // the phone's screen, its own size
    std::vector<SkinKey> keys;
    Rect strip; // empty for the bare screen
    std::vector<StripButton> buttons;
    Rect words; // where the strip names the launcher's state
};

// The phone's body for a screen of width x height, with the strip under it.
SkinLayout phone_skin(int width, int height);
// The screen alone, the whole view.
SkinLayout bare_screen(int width, int height);

// A layout placed in a window: scaled by scale about the origin, then moved by (left, top) so
// that it sits in the middle of the window.
struct Placement {
    double scale = 1;
    int left = 0;
    int top = 0;

    // The window's pixels that cover rect of the layout.
    Rect place(const Rect &rect) const;
};

// The largest scale at which layout fits a window of width x height, centred; a window too
// small for scale 1 gets a smaller one.
Placement place_in(const SkinLayout &layout, int width, int height);

// The key at the window's point (x, y); nullopt off every key.
std::optional<int32_t> key_at(const SkinLayout &layout, const Placement &placement, int x, int y);
const StripButton *button_at(const SkinLayout &layout, const Placement &placement, int x, int y);

// The screen's pixel under the window's point, each held to the screen (a pen dragged off it
// stays on its edge); inside tells whether the point is on the screen at all.
struct ScreenPoint {
    int32_t x = 0;
    int32_t y = 0;
    bool inside = false;
};
ScreenPoint screen_point(const SkinLayout &layout, const Placement &placement, int x, int y);

} // namespace host::window
