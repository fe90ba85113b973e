/*
 * Computes where the phone's body, keys and strip lie at scale 1, fits that layout into a window,
 * and turns window points back into keys, buttons or screen pixels. phone_skin or bare_screen
 * makes the layout, place_in finds the scale and offset for one window size, and the lookups need
 * both. Drawing and hit tests go through the same Placement::place, so a click lands on what is
 * seen there. A new window size needs a new placement, not a new layout.
 */
#include "window/skin_layout.h"

#include <algorithm>
#include <cmath>

#include "platform/vm_types.h"

namespace host::window {

namespace {

// The right and bottom edges are outside, so of two rectangles side by side only one claims a
// point, and an empty one claims none.
bool contains(const Rect &rect, int x, int y) {
    return x >= rect.x && y >= rect.y && x < rect.x + rect.width && y < rect.y + rect.height;
}

// The keypad's twelve keys, row by row, with the letters a phone prints on them.
struct KeypadKey {
    int32_t code;
    const char *label;
    const char *letters;
};
// The order is the layout: entry i goes to column i % 3 and row i / 3, so the 0 at index 10 lands
// in the middle of the fourth row.
constexpr KeypadKey kKeypad[] = {
    {VM_KEY_NUM0 + 1, "1", ""},     {VM_KEY_NUM0 + 2, "2", "abc"}, {VM_KEY_NUM0 + 3, "3", "def"},
    {VM_KEY_NUM0 + 4, "4", "ghi"},  {VM_KEY_NUM0 + 5, "5", "jkl"}, {VM_KEY_NUM0 + 6, "6", "mno"},
    {VM_KEY_NUM0 + 7, "7", "pqrs"}, {VM_KEY_NUM0 + 8, "8", "tuv"}, {VM_KEY_NUM0 + 9, "9", "wxyz"},
    {VM_KEY_STAR, "*", ""},         {VM_KEY_NUM0, "0", "+"},       {VM_KEY_POUND, "#", ""},
};

// The strip's height for one line of its text, at scale 1.
constexpr int kStripLine = 16;

} // namespace

// Every size follows the screen's width, so a wider screen gets a wider body and wider keys,
// and the body's height is the screen's plus a keypad that keeps its proportions.
SkinLayout phone_skin(int width, int height) {
    // For a 240 x 320 screen: side 16, above 30, gap 8, a body 272 wide, and the navigation keys
    // starting at y 362.
    SkinLayout layout;
    const int side = std::max(8, width / 15);  // the bezel beside the screen
    const int above = std::max(18, width / 8); // the earpiece's part above it
    const int gap = std::max(6, width / 30);
    const int body_width = width + 2 * side;
    layout.screen = {side, above, width, height};
    int y = above + height + gap + gap / 2;

    // The soft keys, call and end at the sides; the navigation keys and OK between them.
    const int cell = std::max(12, static_cast<int>(std::lround(width * 0.34)) / 3);
    const int pad = 3 * cell;
    const int side_width = (width - pad) / 2 - gap;
    const int side_height = std::max(12, cell * 4 / 5);
    const int right = side + width - side_width;
    const int pad_left = side + (width - pad) / 2;
    // Takes y by reference, so these keys must be made before y moves on below. Each cell loses
    // one unit on every side: cells of 27 give keys of 25.
    auto cell_at = [&](int column, int row) {
        return Rect{pad_left + column * cell + 1, y + row * cell + 1, cell - 2, cell - 2};
    };
    layout.keys = {
        {VM_KEY_LEFT_SOFTKEY, {side, y, side_width, side_height}, "\u2014", ""},
        {VM_KEY_RIGHT_SOFTKEY, {right, y, side_width, side_height}, "\u2014", ""},
        {VM_KEY_CALL, {side, y + pad - side_height, side_width, side_height}, "call", ""},
        {VM_KEY_END, {right, y + pad - side_height, side_width, side_height}, "end", ""},
        {VM_KEY_UP, cell_at(1, 0), "\u25B2", ""},
        {VM_KEY_LEFT, cell_at(0, 1), "\u25C0", ""},
        {VM_KEY_OK, cell_at(1, 1), "OK", ""},
        {VM_KEY_RIGHT, cell_at(2, 1), "\u25B6", ""},
        {VM_KEY_DOWN, cell_at(1, 2), "\u25BC", ""},
    };
    y += pad + gap;

    const int key_width = (width - 2 * gap) / 3;
    const int key_height = std::max(14, static_cast<int>(std::lround(width * 0.11)));
    const int row_gap = gap / 2;
    for (size_t i = 0; i < std::size(kKeypad); ++i) {
        const int column = static_cast<int>(i % 3);
        const int row = static_cast<int>(i / 3);
        const Rect rect{side + column * (key_width + gap), y + row * (key_height + row_gap),
                        key_width, key_height};
        layout.keys.push_back({kKeypad[i].code, rect, kKeypad[i].label, kKeypad[i].letters});
    }
    // Four rows with three gaps between them, then the bezel's width again as the bottom edge; for
    // the 240 x 320 screen 451 becomes 583.
    y += 4 * key_height + 3 * row_gap + side;
    layout.body = {0, 0, body_width, y};

    // Under the body: the conditions and the screenshot, then the launcher's state in words.
    layout.strip = {0, y, body_width, 2 * kStripLine + 2};
    const Condition conditions[] = {Condition::Card, Condition::Sim, Condition::Network,
                                    Condition::Space};
    const int buttons = static_cast<int>(std::size(conditions)) + 1;
    for (int i = 0; i < buttons; ++i) {
        // Multiplying before dividing spreads the remainder over the buttons and ends the last
        // share at the body's edge: a width of 272 is cut at 54, 108, 163, 217 and 272.
        const int left = body_width * i / buttons;
        const Rect rect{left + 1, y + 1, body_width * (i + 1) / buttons - left - 2, kStripLine};
        if (i < buttons - 1) {
            layout.buttons.push_back({{WindowCommand::Does::Toggle, conditions[i]}, rect});
        } else {
            layout.buttons.push_back({{WindowCommand::Does::Screenshot, Condition::Card}, rect});
        }
    }
    layout.words = {0, y + kStripLine + 2, body_width, kStripLine};
    layout.width = body_width;
    layout.height = y + layout.strip.height;
    return layout;
}

SkinLayout bare_screen(int width, int height) {
    SkinLayout layout;
    layout.width = width;
    layout.height = height;
    layout.screen = {0, 0, width, height};
    return layout;
}

Rect Placement::place(const Rect &rect) const {
    // Rounds edges, not sizes, so rectangles that touch at scale 1 still touch: at 1.5, a
    // rectangle from 1 to 2 covers pixels 1 and 2, and the next starts at 3.
    auto edge = [this](int at) { return static_cast<int>(std::floor(at * scale)); };
    const int x = edge(rect.x);
    const int y = edge(rect.y);
    return {left + x, top + y, edge(rect.x + rect.width) - x, edge(rect.y + rect.height) - y};
}

Placement place_in(const SkinLayout &layout, int width, int height) {
    Placement placement;
    if (layout.width <= 0 || layout.height <= 0 || width <= 0 || height <= 0) {
        return placement;
    }
    // The tighter side decides: 272 x 617 in a window of 544 x 900 gets about 1.46, not 2, and
    // comes out 396 wide, so left is 74.
    placement.scale = std::min(static_cast<double>(width) / layout.width,
                               static_cast<double>(height) / layout.height);
    const Rect whole = placement.place({0, 0, layout.width, layout.height});
    placement.left = (width - whole.width) / 2;
    placement.top = (height - whole.height) / 2;
    return placement;
}

std::optional<int32_t> key_at(const SkinLayout &layout, const Placement &placement, int x, int y) {
    for (const SkinKey &key : layout.keys) {
        if (contains(placement.place(key.rect), x, y)) {
            return key.code;
        }
    }
    return std::nullopt;
}

// The pointer leads into layout.buttons, so it holds only while that layout lives and its list is
// unchanged.
const StripButton *button_at(const SkinLayout &layout, const Placement &placement, int x, int y) {
    for (const StripButton &button : layout.buttons) {
        if (contains(placement.place(button.rect), x, y)) {
            return &button;
        }
    }
    return nullptr;
}

ScreenPoint screen_point(const SkinLayout &layout, const Placement &placement, int x, int y) {
    const Rect area = placement.place(layout.screen);
    // An area with pixels also means a screen size of at least 1, so below there is no division by
    // zero and the clamp's bounds stay in order.
    if (area.width <= 0 || area.height <= 0) {
        return {};
    }
    // The same rounding as the picture: the window's pixel shows this pixel of the screen.
    auto pixel = [](int at, int start, int extent, int size) {
        // With 240 pixels shown over 360 from x 74, x 80 gives 6 * 240 / 360 = 4; x 70 gives a
        // negative number, held to 0.
        const int64_t offset = static_cast<int64_t>(at) - start;
        const int64_t scaled =
            offset >= 0 ? offset * size / extent : -((-offset * size + extent - 1) / extent);
        return static_cast<int32_t>(std::clamp<int64_t>(scaled, 0, size - 1));
    };
    return {pixel(x, area.x, area.width, layout.screen.width),
            pixel(y, area.y, area.height, layout.screen.height), contains(area, x, y)};
}

} // namespace host::window
