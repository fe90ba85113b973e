// The phone on the desktop: an SDL window that shows each flushed frame in a phone's body
// drawn around it, and turns the desktop's keys, mouse and window events into the phone's.
//
// The window joins the run's one loop: the display connection is watched by a libuv poll
// handle, and SDL's queue is drained when the connection is readable and after each frame
// (drawing may pull events into the queue). Nothing here calls the launcher: keys, the pen,
// the conditions, hide, show and quit become the run's inputs (app/inputs.h), put on the
// run's scheduler, which delivers them through the application's one delivery path. Headless
// runs never create a Window, so they never start SDL.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/phone_input.h"
#include "gfx/canvas.h"
#include "window/pointer.h"
#include "window/skin_layout.h"
#include "window/skin_painter.h"
#include "window/window_command.h"

struct SDL_Window;
struct _XDisplay;
struct uv_poll_s;
struct uv_prepare_s;
union SDL_Event;

namespace host {

class App;
class Inputs;
class Keypad;
class LiveLoop;
class PhoneConditions;
class Scheduler;
class Trace;

namespace gfx {
class Screen;
}

namespace window {

// What of the run the window uses: the screen it shows, the keys held and the conditions it
// paints, the inputs it gives and the scheduler they go on, the application's end, the trace,
// the profile's font (screen.font) and the folder screenshots go to (the current one when there
// is none).
struct WindowServices {
    gfx::Screen &screen;
    const Keypad &keypad;
    const PhoneConditions &conditions;
    Inputs &inputs;
    Scheduler &scheduler;
    App &app;
    Trace &trace;
    const std::string &font;
    const std::optional<std::filesystem::path> &screens_dir;
};

struct WindowOptions {
    int scale = 0;    // window pixels per phone pixel; 0: the largest that fits the display
    bool skin = true; // the phone's body around the screen; false: the screen alone
};

class Window {
  public:
    // Connects to the display (DISPLAY, through X11) and opens the window for the run's screen,
    // titled title. Without a scale it takes the largest whole one that fits the display
    // (at least 1 with the skin, 2 without). Null with one line in *error when there is no
    // display or no window can be made.
    static std::unique_ptr<Window> open(const WindowServices &services, WindowOptions options,
                                        const std::string &title, std::string *error);
    ~Window();
    Window(const Window &) = delete;
    Window &operator=(const Window &) = delete;

    // Starts watching the display on loop; events from then on reach the launcher. False with
    // one line in *error when the loop cannot watch the display.
    bool attach(LiveLoop &loop, std::string *error);
    // The launcher's state: title for the window's title, words for the status strip.
    void show_state(const std::string &title, const std::string &words);
    // Saves the window's picture and the bare screen as PNGs beside each other, says where on
    // standard error and in the trace; the screenshot key and button do this.
    void screenshot();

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

    Window(const WindowServices &services, WindowOptions options);
    bool create(const std::string &title, std::string *error);
    void close();
    // The view (the window's picture) made anew for a window of width x height.
    void lay_out(int width, int height);
    void paint_all();
    void trace_layout();
    // Copies rect of the view to the window and shows it.
    void show(const Rect &rect);
    void present();
    void pump();
    void handle(const SDL_Event &event);
    void press(const PendingKey &key, const char *text);
    void pointer_outcome(const Pointer::Outcome &outcome);
    // What a window key or a strip button does.
    void carry_out(const WindowCommand &command);
    void toggle(Condition condition);
    void post(std::function<void()> task);
    void post_input(const PhoneInput &input);
    void follow_visibility();
    // Draws again what changed of the skin: keys lit or not, the strip.
    void follow_skin();
    SkinState skin_state() const;
    void end_lost(const std::string &line);
    static void on_readable(uv_poll_s *poll, int status, int events);
    static void before_wait(uv_prepare_s *prepare);
    // Xlib's error handlers, which reach the open window through this.
    friend struct XErrorHandlers;

    WindowServices services_;
    int scale_;
    SkinLayout layout_;
    Placement placement_;
    std::unique_ptr<SkinPainter> painter_;
    std::unique_ptr<gfx::Canvas> view_; // what the window shows, its size
    SkinState painted_;                 // what the skin in view_ shows
    std::string words_ = "starting";
    Pointer pointer_;
    std::vector<uint32_t> surface_colors_; // RGB565 -> the surface's pixel
    uint32_t surface_format_ = 0;          // the format surface_colors_ were made for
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
