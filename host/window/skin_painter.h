// Draws the window's picture: the phone's body, its keys (lit while down) and the status
// strip, drawn here with no image from elsewhere, and the phone's screen in its place.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gfx/canvas.h"
#include "gfx/text_renderer.h"
#include "window/skin_layout.h"

namespace host::window {

// What the skin shows besides its shapes.
struct SkinState {
    std::vector<int32_t> lit_keys; // the keys down, in order of their codes
    // Each condition's state (PhoneConditions::is_on), by the Condition's value.
    std::array<bool, 4> conditions{true, true, true, false};
    std::string words; // the launcher's state
    bool operator==(const SkinState &) const = default;
};

class SkinPainter {
  public:
    // Opens the font the labels are drawn in; null with one line in *error.
    static std::unique_ptr<SkinPainter> open(const std::string &font_path, std::string *error);

    // Draws everything but the screen over the whole of view.
    void paint(gfx::Canvas &view, const SkinLayout &layout, const Placement &placement,
               const SkinState &state);
    // Draws the strip alone again (the state's words or a condition changed).
    void paint_strip(gfx::Canvas &view, const SkinLayout &layout, const Placement &placement,
                     const SkinState &state);
    // Draws one key again, lit or not.
    void paint_key(gfx::Canvas &view, const SkinKey &key, const Placement &placement, bool lit);

  private:
    explicit SkinPainter(std::unique_ptr<gfx::TextRenderer> text) : text_(std::move(text)) {}
    // text centred in box at pixels high, in color; cut at the box's edges.
    void centred_text(gfx::Canvas &view, const Rect &box, const std::string &text, int pixels,
                      uint16_t color, int shift_x = 0);

    std::unique_ptr<gfx::TextRenderer> text_;
};

// The phone's screen drawn into its place in view: each window pixel shows the screen's pixel
// under it (screen_point), so at a whole scale each pixel of the frame is a block.
void paint_screen(gfx::Canvas &view, const SkinLayout &layout, const Placement &placement,
                  const gfx::Canvas &screen);

} // namespace host::window
