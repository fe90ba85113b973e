/*
 * Draws the phone's case, its keys and the strip into a canvas, and copies the phone's screen into
 * its place. paint works from back to front and covers the whole view, so paint_screen has to come
 * after it. Rectangles come from the layout through the placement, and font sizes follow the
 * placed box or the scale. One text renderer serves all the labels, its pixel size set anew for
 * each, and the canvas's clip is shared state that each painting step resets before it draws.
 */
#include "window/skin_painter.h"

#include <algorithm>
#include <cmath>

#include "base/ucs2_text.h"
#include "platform/vm_types.h"

namespace host::window {

namespace {

using gfx::rgb565;

// The skin's colours.
constexpr uint16_t kDesk = rgb565(0x20, 0x24, 0x28);     // around the body
constexpr uint16_t kBody = rgb565(0x3a, 0x3f, 0x46);     // the phone's case
constexpr uint16_t kBezel = rgb565(0x0c, 0x0d, 0x0f);    // the glass around the screen
constexpr uint16_t kEarpiece = rgb565(0x1c, 0x1f, 0x23); // its slot
constexpr uint16_t kKey = rgb565(0x5c, 0x63, 0x6c);      // a key at rest
constexpr uint16_t kCallKey = rgb565(0x2e, 0x7d, 0x32);  // call, green
constexpr uint16_t kEndKey = rgb565(0xb2, 0x3b, 0x3b);   // end, red
constexpr uint16_t kLit = rgb565(0xe8, 0xa8, 0x30);      // any key while it is down
constexpr uint16_t kLabel = rgb565(0xf2, 0xf2, 0xf2);
constexpr uint16_t kLetters = rgb565(0xc4, 0xcc, 0xd4);
constexpr uint16_t kStrip = rgb565(0x15, 0x18, 0x1b);
constexpr uint16_t kFine = rgb565(0x2f, 0x5f, 0x3a);    // a condition as a phone has it
constexpr uint16_t kTrouble = rgb565(0x86, 0x30, 0x30); // card or SIM out, network down...
constexpr uint16_t kShotButton = rgb565(0x34, 0x49, 0x5e);
constexpr uint16_t kWords = rgb565(0xe8, 0xe8, 0xe8);

// A rectangle with round corners of radius r, its edges smoothed.
void fill_round_rect(gfx::Canvas &canvas, const Rect &rect, double radius, uint16_t color) {
    // Only pixels on the canvas are visited, but the distances use the whole rect, so one cut off
    // by the window's edge keeps its shape. Beyond half the shorter side, opposite corners would
    // overlap, so the radius stops there.
    const Rect area = gfx::intersect(rect, canvas.bounds());
    radius = std::min({radius, rect.width / 2.0, rect.height / 2.0});
    for (int y = area.y; y < area.y + area.height; ++y) {
        for (int x = area.x; x < area.x + area.width; ++x) {
            // How far the pixel's centre lies outside the rectangle shrunk by radius.
            const double cx = x + 0.5;
            const double cy = y + 0.5;
            const double dx =
                std::max({rect.x + radius - cx, cx - (rect.x + rect.width - radius), 0.0});
            const double dy =
                std::max({rect.y + radius - cy, cy - (rect.y + rect.height - radius), 0.0});
            // The share of colour falls with distance: for a large rectangle at the origin with
            // radius 4, pixel (0, 0) gets 0 and is left alone, (1, 0) about 0.2 and is blended at
            // 50 of 255, and (4, 0) gets 1.
            const double coverage = std::clamp(radius - std::hypot(dx, dy) + 0.5, 0.0, 1.0);
            if (coverage >= 1.0) {
                canvas.put_pixel(x, y, color);
            } else if (coverage > 0.0) {
                canvas.blend_pixel(x, y, color, static_cast<uint8_t>(coverage * 255));
            }
        }
    }
}

// A negative by grows the rectangle, as paint does for the glass: with -2, a width of 240 becomes
// 244.
Rect inset(const Rect &rect, int by) {
    return {rect.x + by, rect.y + by, std::max(0, rect.width - 2 * by),
            std::max(0, rect.height - 2 * by)};
}

int scaled(const Placement &placement, double units) {
    // At least one pixel, so a font size or radius never reaches 0 in a tiny window; 10 units at
    // scale 1.5 are 15.
    return std::max(1, static_cast<int>(std::lround(units * placement.scale)));
}

// on means that the named condition holds, which for Space is the bad state: there true reads
// "space low".
const char *button_text(const WindowCommand &command, bool on) {
    if (command.does == WindowCommand::Does::Screenshot) {
        return "shot";
    }
    switch (command.condition) {
    case Condition::Card:
        return on ? "card in" : "card out";
    case Condition::Sim:
        return on ? "SIM in" : "SIM out";
    case Condition::Network:
        return on ? "net up" : "net down";
    case Condition::Space:
        return on ? "space low" : "space ok";
    }
    return "";
}

// Whether a condition in this state is as a phone usually has it (the space low is not).
bool fine(Condition condition, bool on) {
    return condition == Condition::Space ? !on : on;
}

} // namespace

std::unique_ptr<SkinPainter> SkinPainter::open(const std::string &font_path, std::string *error) {
    // Without a font there is no painter: a failure here gives null.
    std::unique_ptr<gfx::TextRenderer> text = gfx::TextRenderer::open(font_path, error);
    if (!text) {
        return nullptr;
    }
    return std::unique_ptr<SkinPainter>(new SkinPainter(std::move(text)));
}

void SkinPainter::centred_text(gfx::Canvas &view, const Rect &box, const std::string &text,
                               int pixels, uint16_t color, int shift_x) {
    // The size has to be set before width and line_height are asked, since both depend on it; if
    // it can't be set, the text is left out.
    if (text.empty() || !text_->set_pixel_size(pixels)) {
        return;
    }
    const std::u16string line = utf8_to_ucs2(text);
    const int width = text_->width(line);
    const int height = text_->line_height();
    // Text wider than the box starts left of it, so the clip cuts it at the box instead of letting
    // it run over the neighbours.
    view.set_clip(box);
    text_->draw(view, box.x + (box.width - width) / 2 + shift_x, box.y + (box.height - height) / 2,
                line, color);
    view.reset_clip();
}

void SkinPainter::paint(gfx::Canvas &view, const SkinLayout &layout, const Placement &placement,
                        const SkinState &state) {
    view.reset_clip();
    view.fill_rect(view.bounds(), kDesk);
    if (layout.body.width > 0) {
        const Rect body = placement.place(layout.body);
        // screen.x is the bezel's width at scale 1, so the corners grow with the body: 16 gives a
        // radius of 24 units.
        fill_round_rect(view, body, layout.screen.x * 1.5 * placement.scale, kBody);
        // The earpiece: a slot in the middle of the part above the screen.
        const Rect above =
            placement.place({layout.screen.x, 0, layout.screen.width, layout.screen.y});
        const Rect slot{above.x + above.width * 3 / 8, above.y + above.height * 2 / 5,
                        above.width / 4, std::max(2, above.height / 6)};
        fill_round_rect(view, slot, slot.height / 2.0, kEarpiece);
        const Rect glass = placement.place(inset(layout.screen, -2));
        fill_round_rect(view, glass, scaled(placement, 2), kBezel);
    }
    for (const SkinKey &key : layout.keys) {
        // The binary search needs lit_keys in ascending order; in an unsorted list a held key
        // could be missed and stay unlit.
        paint_key(view, key, placement,
                  std::binary_search(state.lit_keys.begin(), state.lit_keys.end(), key.code));
    }
    paint_strip(view, layout, placement, state);
}

void SkinPainter::paint_key(gfx::Canvas &view, const SkinKey &key, const Placement &placement,
                            bool lit) {
    // The body's colour goes down first because the face's smoothed edge blends with what lies
    // beneath; drawn straight over an earlier face, the corners would keep some of its colour.
    const Rect box = placement.place(key.rect);
    view.reset_clip();
    view.fill_rect(box, kBody); // what the key's round corners leave
    // lit is tested first, so call and end also change colour while held.
    const uint16_t face = lit                       ? kLit
                          : key.code == VM_KEY_CALL ? kCallKey
                          : key.code == VM_KEY_END  ? kEndKey
                                                    : kKey;
    fill_round_rect(view, box, std::min(box.width, box.height) * 0.3, face);
    const int label_pixels = std::max(6, box.height * 11 / 20);
    if (key.letters.empty()) {
        centred_text(view, box, key.label, label_pixels, kLabel);
        return;
    }
    // The digit left of the middle, its letters smaller to its right.
    const int letters_pixels = std::max(5, box.height * 7 / 20);
    // On a key 74 by 26, the digit is 14 pixels high and moved 9 left, the letters 9 pixels and
    // moved 12 right.
    centred_text(view, box, key.label, label_pixels, kLabel, -box.width / 8);
    centred_text(view, box, key.letters, letters_pixels, kLetters, box.width / 6);
}

void SkinPainter::paint_strip(gfx::Canvas &view, const SkinLayout &layout,
                              const Placement &placement, const SkinState &state) {
    if (layout.strip.width <= 0) {
        return;
    }
    view.reset_clip();
    const Rect strip = placement.place(layout.strip);
    view.fill_rect(strip, kStrip);
    const int pixels = scaled(placement, 10);
    for (const StripButton &button : layout.buttons) {
        const Rect box = placement.place(button.rect);
        const WindowCommand &command = button.command;
        // The enum's value is the index, so the state's conditions must follow the order of
        // Condition. The screenshot button's Card gives a valid index here, but its text and
        // colour don't depend on the result.
        const bool on = state.conditions[static_cast<size_t>(command.condition)];
        const bool screenshot = command.does == WindowCommand::Does::Screenshot;
        fill_round_rect(view, box, box.height * 0.3,
                        screenshot                    ? kShotButton
                        : fine(command.condition, on) ? kFine
                                                      : kTrouble);
        centred_text(view, box, button_text(command, on), pixels, kLabel);
    }
    centred_text(view, placement.place(layout.words), state.words, scaled(placement, 11), kWords);
}

void paint_screen(gfx::Canvas &view, const SkinLayout &layout, const Placement &placement,
                  const gfx::Canvas &screen) {
    const Rect area = placement.place(layout.screen);
    const Rect shown = gfx::intersect(area, view.bounds());
    // The rows and columns found below index screen directly, so a screen of another size than the
    // layout's is not drawn at all.
    if (shown.width <= 0 || shown.height <= 0 || screen.width() != layout.screen.width ||
        screen.height() != layout.screen.height) {
        return;
    }
    view.reset_clip();
    // screen_point gives the same answer here as it gives the pointer, so the pen touches the
    // pixel that is seen. Columns are looked up once, since they are the same for every row.
    std::vector<int> columns(static_cast<size_t>(shown.width));
    for (int x = 0; x < shown.width; ++x) {
        columns[static_cast<size_t>(x)] = screen_point(layout, placement, shown.x + x, area.y).x;
    }
    for (int y = shown.y; y < shown.y + shown.height; ++y) {
        const int row = screen_point(layout, placement, area.x, y).y;
        for (int x = 0; x < shown.width; ++x) {
            view.put_pixel(shown.x + x, y, screen.pixel(columns[static_cast<size_t>(x)], row));
        }
    }
}

} // namespace host::window
