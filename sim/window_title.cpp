/*
 * Builds the title text from the screen size and the caller's words.
 */
#include "window_title.h"

namespace sim {

std::string window_title(int width, int height, const std::string &words) {
    return "launcher-sim " + std::to_string(width) + "x" + std::to_string(height) + ": " + words;
}

} // namespace sim
