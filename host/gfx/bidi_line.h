// Right-to-left lines as a phone's text engine lays them out: the launcher hands over text in
// logical order (the order it is read), the screen shows it in visual order (left to right).
#pragma once

#include <string>
#include <string_view>

namespace host::gfx {

// The visual order of one line of text in logical order, for a right-to-left screen: runs
// are reordered by the Unicode bidirectional algorithm, with the line's direction taken from
// its first strong letter and right to left when it has none; mirrored characters (brackets)
// are mirrored in right-to-left runs; Arabic letters take their joined presentation forms
// and the mandatory lam-alef ligatures; invisible direction and joining controls are dropped.
std::u16string visual_line(std::u16string_view logical);

} // namespace host::gfx
