// The phone on the desktop: an SDL window that shows each flushed frame and turns the
// desktop's keys and window events into the phone's.
//
// The window joins the run's one loop: the display connection is watched by a libuv poll
// handle, and SDL's queue is drained when the connection is readable and after each frame
// (drawing may pull events into the queue). Nothing here calls the launcher: keys, hide,
// show and quit are put on the run's scheduler, which delivers them through the
// application's one delivery path. Headless runs never create a Window, so they never start
// SDL.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

struct SDL_Window;
struct _XDisplay;
struct uv_poll_s;
union SDL_Event;

namespace host {

class LiveLoop;
class Runtime;

namespace window {

class Window {
  public:
    // Connects to the display (DISPLAY, through X11) and opens the window for rt's screen at
    // scale, or at the largest scale that fits the display (at least 2) when scale is 0.
    // Null with one line in *error when there is no display or no window can be made.
    static std::unique_ptr<Window> open(Runtime &rt, int scale, std::string *error);
    ~Window();
    Window(const Window &) = delete;
    Window &operator=(const Window &) = delete;

    // Starts watching the display on loop; events from then on reach the launcher.
    void attach(LiveLoop &loop);

    int scale() const { return scale_; }

  private:
    Window(Runtime &rt, int scale);
    bool create(std::string *error);
    void close();
    void present();
    void pump();
    void handle(const SDL_Event &event);
    void post(std::function<void()> task);
    void follow_log(std::string_view line);
    void follow_visibility();
    static void on_readable(uv_poll_s *poll, int status, int events);

    Runtime &rt_;
    int scale_;
    SDL_Window *window_ = nullptr;
    _XDisplay *display_ = nullptr;
    LiveLoop *loop_ = nullptr;
    uv_poll_s *poll_ = nullptr; // freed by its close callback
    bool sdl_started_ = false;
    bool pumping_ = false;
    bool visible_ = true; // as the phone was last told
    bool quit_posted_ = false;
    std::optional<int> state_;
    std::set<int32_t> keys_down_; // desktop keys whose key-down the phone has had
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace window
} // namespace host
