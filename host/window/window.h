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
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct SDL_Window;
struct _XDisplay;
struct uv_poll_s;
struct uv_prepare_s;
union SDL_Event;

namespace host {

class LiveLoop;
class Runtime;

namespace window {

class Window {
  public:
    // Connects to the display (DISPLAY, through X11) and opens the window for rt's screen,
    // titled title, at scale, or at the largest scale that fits the display (at least 2) when
    // scale is 0. Null with one line in *error when there is no display or no window can be
    // made.
    static std::unique_ptr<Window> open(Runtime &rt, int scale, const std::string &title,
                                        std::string *error);
    ~Window();
    Window(const Window &) = delete;
    Window &operator=(const Window &) = delete;

    // Starts watching the display on loop; events from then on reach the launcher.
    void attach(LiveLoop &loop);
    void set_title(const std::string &title);

    int scale() const { return scale_; }
    // One line when the window is larger than the display (a --scale too large); else "".
    const std::string &size_warning() const { return size_warning_; }

  private:
    // A desktop key pressed, waiting for the text it produces (which comes right after it).
    struct PendingKey {
        int32_t scancode;
        int32_t keycode;
        bool repeat;
    };

    Window(Runtime &rt, int scale);
    bool create(const std::string &title, std::string *error);
    void close();
    void present();
    void pump();
    void handle(const SDL_Event &event);
    void press(const PendingKey &key, const char *text);
    void post(std::function<void()> task);
    void follow_visibility();
    void end_lost(const std::string &line);
    static void on_readable(uv_poll_s *poll, int status, int events);
    static void before_wait(uv_prepare_s *prepare);
    // Xlib's error handlers, which reach the open window through this.
    friend struct XErrorHandlers;

    Runtime &rt_;
    int scale_;
    std::string size_warning_;
    SDL_Window *window_ = nullptr;
    _XDisplay *display_ = nullptr;
    unsigned long x_window_ = 0;
    LiveLoop *loop_ = nullptr;
    uv_poll_s *poll_ = nullptr;       // freed by its close callback
    uv_prepare_s *prepare_ = nullptr; // likewise
    bool sdl_started_ = false;
    bool pumping_ = false;
    bool visible_ = true; // as the phone was last told
    bool quit_posted_ = false;
    bool lost_ = false; // the display went away, or the window was destroyed under us
    std::optional<PendingKey> pending_;
    std::map<int32_t, int32_t> keys_down_; // desktop scancode -> the phone key it went down as
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace window
} // namespace host
