// The window's title: the phone's screen size and, in words, what the launcher is doing.
#pragma once

#include <string>

namespace sim {

// "launcher-sim 240x320: looking for the store module"; words are "starting" before the
// launcher has run.
std::string window_title(int width, int height, const std::string &words);

} // namespace sim
