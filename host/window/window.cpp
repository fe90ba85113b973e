#include "window/window.h"

#include <uv.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "app/app.h"
#include "app/conditions.h"
#include "app/inputs.h"
#include "app/keypad.h"
#include "base/terminal_text.h"
#include "gfx/png_file.h"
#include "gfx/screen.h"
#include "gfx/text_renderer.h"
#include "log/trace.h"
#include "loop/live_loop.h"
#include "loop/scheduler.h"
#include "window/key_map.h"

// Last: the X11 headers define macros (None, Bool, Status) that other headers trip over.
#include <SDL.h>
#include <SDL_syswm.h>

namespace host::window {

namespace {

// SDL's last error as one line.
std::string sdl_error() {
    std::string text = SDL_GetError();
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text.empty() ? "unknown SDL error" : text;
}

// The open window, for Xlib's handlers, which are the process's.
Window *g_window = nullptr;

// The screenshots' names: the first number whose files are not there yet.
constexpr int kMaxScreenshots = 9999;

} // namespace

// Xlib would print an error in six lines and end the process, and end it at a lost display
// without a word of ours. Here an error is one line, and a lost display (or our window
// destroyed by another program) ends the run the way a signal does.
struct XErrorHandlers {
    static int on_error(Display *display, XErrorEvent *event) {
        Window *window = g_window;
        if (window == nullptr || window->lost_) {
            return 0; // what follows a loss is only its echo
        }
        char text[128] = "";
        XGetErrorText(display, event->error_code, text, sizeof text);
        if (event->error_code == BadWindow && event->resourceid == window->x_window_) {
            window->end_lost("the window was destroyed by another program (" + std::string(text) +
                             ")");
            return 0;
        }
        std::fprintf(stderr, "launcher-sim: X error: %s (request %d.%d, resource 0x%lx)\n",
                     terminal_text(text).c_str(), event->request_code, event->minor_code,
                     event->resourceid);
        return 0;
    }
    static int on_io_error(Display *display) {
        if (Window *window = g_window; window != nullptr && !window->lost_) {
            const char *name = DisplayString(display);
            window->end_lost("the display " + terminal_text(name != nullptr ? name : "") +
                             " went away");
        }
        return 0;
    }
    // Returns instead of ending the process: Xlib then fails every later call on the display.
    static void on_io_exit(Display *, void *) {}
};

Window::Window(const WindowServices &services, WindowOptions options)
    : services_(services), scale_(options.scale),
      layout_(options.skin ? phone_skin(services.screen.width(), services.screen.height())
                           : bare_screen(services.screen.width(), services.screen.height())) {}

std::unique_ptr<Window> Window::open(const WindowServices &services, WindowOptions options,
                                     const std::string &title, std::string *error) {
    std::unique_ptr<Window> window(new Window(services, options));
    if (!window->create(title, error)) {
        return nullptr;
    }
    return window;
}

bool Window::create(const std::string &title, std::string *error) {
    painter_ = SkinPainter::open(gfx::font_file(services_.font), error);
    if (!painter_) {
        *error = "--window: " + *error;
        return false;
    }
    // X11 only, whatever the environment asks: the loop watches the X connection.
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_OVERRIDE);
    // The host ends on SIGINT and SIGTERM itself; SDL must not take those signals over.
    SDL_SetHintWithPriority(SDL_HINT_NO_SIGNAL_HANDLERS, "1", SDL_HINT_OVERRIDE);
    // Frames go to the X server as they are, with no GL context that would keep a core busy.
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_OVERRIDE);
    // Holding the screensaver off would want a periodic wake-up; a simulator need not.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // A click that brings the window forward is a click on the phone too.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        *error = "--window: no display to open a window on (" + sdl_error() + ")";
        SDL_Quit();
        return false;
    }
    sdl_started_ = true;
    const int width = layout_.width;
    const int height = layout_.height;
    SDL_Rect usable{};
    const bool bounds = SDL_GetDisplayUsableBounds(0, &usable) == 0;
    if (scale_ == 0) {
        const int least = layout_.body.width > 0 ? 1 : 2;
        scale_ = std::max(least, bounds ? std::min(usable.w / width, usable.h / height) : 0);
    } else if (bounds && (width * scale_ > usable.w || height * scale_ > usable.h)) {
        size_warning_ = "--scale " + std::to_string(scale_) + " makes a " +
                        std::to_string(width * scale_) + "x" + std::to_string(height * scale_) +
                        " window, larger than the display's " + std::to_string(usable.w) + "x" +
                        std::to_string(usable.h) + ": part of it will not show";
    }
    window_ =
        SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                         width * scale_, height * scale_, SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
    if (window_ == nullptr) {
        *error = "--window: cannot open a window (" + sdl_error() + ")";
        return false;
    }
    // '*' and '#' are read from the text a key press makes, so they are the star and hash
    // keys on any keyboard layout.
    SDL_StartTextInput();
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window_, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        *error = "--window: the window is not on an X11 display";
        return false;
    }
    display_ = info.info.x11.display;
    x_window_ = info.info.x11.window;
    g_window = this;
    XSetErrorHandler(XErrorHandlers::on_error);
    XSetIOErrorHandler(XErrorHandlers::on_io_error);
    XSetIOErrorExitHandler(display_, XErrorHandlers::on_io_exit, nullptr);
    // The size the window was given, which a window manager may have changed.
    int shown_width = 0;
    int shown_height = 0;
    SDL_GetWindowSize(window_, &shown_width, &shown_height);
    lay_out(shown_width, shown_height);
    pump(); // the window's own start-up events; the phone is told nothing of them
    visible_ = (SDL_GetWindowFlags(window_) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) == 0;

    services_.screen.set_on_frame([this](const gfx::Canvas &) { present(); });
    services_.app.add_on_end([this, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.lock()) {
            close();
        }
    });
    return true;
}

Window::~Window() {
    close();
}

bool Window::attach(LiveLoop &loop, std::string *error) {
    if (window_ == nullptr || poll_ != nullptr) {
        return true;
    }
    loop_ = &loop;
    poll_ = new uv_poll_t;
    poll_->data = this;
    int rc = uv_poll_init(loop.loop(), poll_, XConnectionNumber(display_));
    if (rc != 0) {
        delete poll_;
        poll_ = nullptr;
        *error = std::string("the window cannot watch the display: ") + uv_strerror(rc);
        return false;
    }
    // Any Xlib call that waits for the server (SDL's XSync after a frame, say) may read the
    // events that came meanwhile into Xlib's queue, where the connection no longer shows them
    // as readable: they are looked for each time before the loop waits.
    prepare_ = new uv_prepare_t;
    prepare_->data = this;
    uv_prepare_init(loop.loop(), prepare_); // cannot fail: it only fills the handle
    rc = uv_poll_start(poll_, UV_READABLE, on_readable);
    if (rc == 0) {
        rc = uv_prepare_start(prepare_, before_wait);
    }
    if (rc != 0) {
        *error = std::string("the window cannot watch the display: ") + uv_strerror(rc);
        close();
        return false;
    }
    trace_layout();
    pump(); // whatever arrived before the loop watched the connection
    return true;
}

void Window::close() {
    services_.screen.set_on_frame(nullptr);
    if (poll_ != nullptr) {
        uv_poll_stop(poll_);
        uv_close(reinterpret_cast<uv_handle_t *>(poll_),
                 [](uv_handle_t *handle) { delete reinterpret_cast<uv_poll_t *>(handle); });
        poll_ = nullptr;
    }
    if (prepare_ != nullptr) {
        uv_prepare_stop(prepare_);
        uv_close(reinterpret_cast<uv_handle_t *>(prepare_),
                 [](uv_handle_t *handle) { delete reinterpret_cast<uv_prepare_t *>(handle); });
        prepare_ = nullptr;
    }
    // A display that went away would make SDL wait for ever for its answers, and a window
    // destroyed under it makes SDL's own teardown fail on Xlib's default handler, which ends
    // the process: after a loss SDL is left as it is, for the process's end to take.
    if (window_ != nullptr && !lost_) {
        SDL_DestroyWindow(window_);
    }
    window_ = nullptr;
    if (sdl_started_ && !lost_) {
        SDL_Quit();
    }
    sdl_started_ = false;
    if (g_window == this) {
        g_window = nullptr;
        XSetErrorHandler(nullptr);
        XSetIOErrorHandler(nullptr);
    }
}

void Window::end_lost(const std::string &line) {
    lost_ = true;
    if (poll_ != nullptr) {
        uv_poll_stop(poll_); // a connection at its end would be readable for ever
    }
    std::fprintf(stderr, "launcher-sim: %s; the run ends as when the phone closes the launcher\n",
                 line.c_str());
    if (!quit_posted_) {
        quit_posted_ = true;
        services_.scheduler.post([&app = services_.app] { app.platform_quit("window_lost", 1); });
    }
}

void Window::on_readable(uv_poll_s *poll, int status, int) {
    auto *self = static_cast<Window *>(poll->data);
    if (status < 0) {
        // The connection is broken; Xlib reports that itself at the next request.
        uv_poll_stop(poll);
        return;
    }
    self->pump();
}

void Window::before_wait(uv_prepare_s *prepare) {
    auto *self = static_cast<Window *>(prepare->data);
    if (self->window_ == nullptr || self->lost_) {
        return;
    }
    self->follow_skin(); // a key or a condition that the script changed
    if (XEventsQueued(self->display_, QueuedAlready) > 0 ||
        SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
        self->pump();
    }
}

void Window::post(std::function<void()> task) {
    // At the wall-clock time of the event, so timers due before it run first.
    if (loop_ != nullptr) {
        services_.scheduler.at(loop_->elapsed(), std::move(task));
    } else {
        services_.scheduler.post(std::move(task));
    }
}

void Window::lay_out(int width, int height) {
    if (width <= 0 || height <= 0) {
        return;
    }
    pointer_outcome(pointer_.cancel()); // what the mouse held lay where the layout was
    placement_ = place_in(layout_, width, height);
    view_ = std::make_unique<gfx::Canvas>(width, height);
    paint_all();
    if (loop_ != nullptr) {
        trace_layout(); // at start, attach() does this once the trace is open
    }
}

// Where the screen, each key and each button lie in the window now, for a script (or a test)
// that clicks them: rectangles as x, y, width and height in the window's pixels.
void Window::trace_layout() {
    auto corners = [this](std::vector<int64_t> &out, const Rect &rect) {
        const Rect placed = placement_.place(rect);
        out.insert(out.end(), {placed.x, placed.y, placed.width, placed.height});
    };
    std::vector<int64_t> screen;
    corners(screen, layout_.screen);
    std::vector<int64_t> codes;
    std::vector<int64_t> keys;
    for (const SkinKey &key : layout_.keys) {
        codes.push_back(key.code);
        corners(keys, key.rect);
    }
    std::vector<std::string> names;
    std::vector<int64_t> buttons;
    for (const StripButton &button : layout_.buttons) {
        names.push_back(button.command.does == WindowCommand::Does::Screenshot
                            ? "screenshot"
                            : condition_name(button.command.condition));
        corners(buttons, button.rect);
    }
    services_.trace.emit(TraceEvent("window_layout")
                             .add("width", view_->width())
                             .add("height", view_->height())
                             .add("scale", placement_.scale)
                             .add("screen", std::move(screen))
                             .add("key_codes", std::move(codes))
                             .add("keys", std::move(keys))
                             .add("buttons", std::move(names))
                             .add("button_rects", std::move(buttons)));
}

void Window::paint_all() {
    if (!view_) {
        return;
    }
    painted_ = skin_state();
    painter_->paint(*view_, layout_, placement_, painted_);
    paint_screen(*view_, layout_, placement_, services_.screen.canvas());
    show(view_->bounds());
}

SkinState Window::skin_state() const {
    SkinState state;
    state.lit_keys = services_.keypad.held();
    for (Condition condition :
         {Condition::Card, Condition::Sim, Condition::Network, Condition::Space}) {
        state.conditions[static_cast<size_t>(condition)] = services_.conditions.is_on(condition);
    }
    state.words = words_;
    return state;
}

void Window::follow_skin() {
    if (!view_ || window_ == nullptr || lost_) {
        return;
    }
    SkinState now = skin_state();
    if (now == painted_) {
        return;
    }
    for (const SkinKey &key : layout_.keys) {
        const auto lit = [&key](const SkinState &state) {
            return std::binary_search(state.lit_keys.begin(), state.lit_keys.end(), key.code);
        };
        if (lit(now) != lit(painted_)) {
            painter_->paint_key(*view_, key, placement_, lit(now));
            show(placement_.place(key.rect));
        }
    }
    if (now.conditions != painted_.conditions || now.words != painted_.words) {
        painter_->paint_strip(*view_, layout_, placement_, now);
        show(placement_.place(layout_.strip));
    }
    painted_ = std::move(now);
}

void Window::show(const Rect &rect) {
    SDL_Surface *surface = window_ != nullptr && !lost_ ? SDL_GetWindowSurface(window_) : nullptr;
    if (surface == nullptr || surface->format->BytesPerPixel != 4 || !view_) {
        return;
    }
    const Rect area = gfx::intersect(
        rect, {0, 0, std::min(surface->w, view_->width()), std::min(surface->h, view_->height())});
    if (area.width <= 0 || area.height <= 0) {
        return;
    }
    if (surface_format_ != surface->format->format || surface_colors_.empty()) {
        surface_format_ = surface->format->format;
        surface_colors_.resize(0x10000);
        for (uint32_t color = 0; color < 0x10000; ++color) {
            const gfx::Rgb888 c = gfx::rgb888(static_cast<uint16_t>(color));
            surface_colors_[color] = SDL_MapRGB(surface->format, c.r, c.g, c.b);
        }
    }
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) {
        return;
    }
    const uint16_t *from = view_->pixels().data();
    for (int y = area.y; y < area.y + area.height; ++y) {
        auto *row = reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(surface->pixels) +
                                                 static_cast<ptrdiff_t>(y) * surface->pitch);
        const uint16_t *line = from + static_cast<size_t>(y) * view_->width();
        for (int x = area.x; x < area.x + area.width; ++x) {
            row[x] = surface_colors_[line[x]];
        }
    }
    if (SDL_MUSTLOCK(surface)) {
        SDL_UnlockSurface(surface);
    }
    const SDL_Rect changed{area.x, area.y, area.width, area.height};
    SDL_UpdateWindowSurfaceRects(window_, &changed, 1);
    pump(); // the update waits for the server, which may have queued events meanwhile
}

void Window::present() {
    if (!view_) {
        return;
    }
    paint_screen(*view_, layout_, placement_, services_.screen.canvas());
    show(placement_.place(layout_.screen));
}

void Window::screenshot() {
    if (!view_) {
        return;
    }
    std::error_code ec;
    const std::filesystem::path dir =
        services_.screens_dir ? *services_.screens_dir : std::filesystem::current_path(ec);
    std::string name;
    std::string screen_name;
    for (int number = 1; number <= kMaxScreenshots; ++number) {
        char base[32];
        std::snprintf(base, sizeof base, "screenshot-%04d", number);
        name = std::string(base) + ".png";
        screen_name = std::string(base) + "-screen.png";
        if (!std::filesystem::exists(dir / name, ec) &&
            !std::filesystem::exists(dir / screen_name, ec)) {
            break;
        }
    }
    std::string error;
    if (!gfx::write_png(dir / name, *view_, &error) ||
        !gfx::write_png(dir / screen_name, services_.screen.canvas(), &error)) {
        std::fprintf(stderr, "launcher-sim: screenshot not saved: %s\n",
                     terminal_text(error).c_str());
        return;
    }
    services_.trace.emit(TraceEvent("screenshot")
                             .add("png", (dir / name).string())
                             .add("screen_png", (dir / screen_name).string()));
    std::fprintf(stderr, "launcher-sim: screenshot %s (the bare screen beside it: %s)\n",
                 terminal_text((dir / name).string()).c_str(), terminal_text(screen_name).c_str());
}

void Window::pump() {
    if (pumping_ || window_ == nullptr || lost_) {
        return;
    }
    pumping_ = true;
    SDL_Event event;
    while (window_ != nullptr && !lost_ && SDL_PollEvent(&event) != 0) {
        handle(event);
    }
    if (pending_) {
        press(*pending_, nullptr); // a key that made no text
        pending_.reset();
    }
    pumping_ = false;
    if (loop_ != nullptr && !lost_) {
        follow_visibility();
    }
}

// A key's text follows its key-down at once (SDL queues both for the one X key press): the
// key-down waits for the next event, and a text that is a phone key decides which key it is.
void Window::handle(const SDL_Event &event) {
    if (loop_ == nullptr) {
        return; // before the launcher runs, the window's events are its own
    }
    if (pending_) {
        const char *text = event.type == SDL_TEXTINPUT ? event.text.text : nullptr;
        press(*pending_, text);
        pending_.reset();
        if (text != nullptr) {
            return;
        }
    }
    switch (event.type) {
    case SDL_KEYDOWN:
        if (std::optional<WindowCommand> command = window_command(event.key.keysym.sym)) {
            if (event.key.repeat == 0) {
                carry_out(*command);
            }
            break;
        }
        pending_ =
            PendingKey{event.key.keysym.scancode, event.key.keysym.sym, event.key.repeat != 0};
        break;
    case SDL_KEYUP: {
        auto down = keys_down_.find(event.key.keysym.scancode);
        if (down != keys_down_.end()) {
            const int32_t code = down->second;
            keys_down_.erase(down);
            post_input(PhoneInput::key(PhoneInput::Kind::KeyUp, code));
        }
        break;
    }
    case SDL_TEXTINPUT:
        // Text with no key of its own (an input method's): the key pressed and let go.
        if (const auto code = phone_key_for_text(event.text.text)) {
            post_input(PhoneInput::key(PhoneInput::Kind::KeyTap, *code));
        }
        break;
    case SDL_MOUSEBUTTONDOWN:
        if (event.button.button == SDL_BUTTON_LEFT) {
            pointer_outcome(pointer_.press(layout_, placement_, event.button.x, event.button.y));
        }
        break;
    case SDL_MOUSEMOTION:
        pointer_outcome(pointer_.move(layout_, placement_, event.motion.x, event.motion.y));
        break;
    case SDL_MOUSEBUTTONUP:
        if (event.button.button == SDL_BUTTON_LEFT) {
            pointer_outcome(pointer_.release(layout_, placement_, event.button.x, event.button.y));
        }
        break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED) {
            show(view_ ? view_->bounds() : Rect{});
        } else if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            lay_out(event.window.data1, event.window.data2);
        } else if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
            if (!quit_posted_) {
                quit_posted_ = true;
                post_input(PhoneInput{PhoneInput::Kind::Quit});
            }
        }
        break;
    case SDL_QUIT: // the last window closed: already answered by its close event
    default:
        break;
    }
}

void Window::pointer_outcome(const Pointer::Outcome &outcome) {
    if (outcome.input) {
        post_input(*outcome.input);
    }
    if (outcome.button != nullptr) {
        carry_out(outcome.button->command);
    }
}

void Window::carry_out(const WindowCommand &command) {
    if (command.does == WindowCommand::Does::Screenshot) {
        screenshot();
    } else {
        toggle(command.condition);
    }
}

// The phone tells of a card or a SIM put in or taken out, or of its storage running low, over
// the application, and paints it again once the notice has gone: the launcher looks again.
// The other state is decided when the change is carried out, so two quick clicks toggle twice.
void Window::toggle(Condition condition) {
    post([&inputs = services_.inputs, &conditions = services_.conditions, condition] {
        inputs.perform(PhoneInput::change(condition, !conditions.is_on(condition)));
    });
    if (condition != Condition::Network && visible_) {
        post_input(PhoneInput::system_event(VM_MSG_PAINT));
    }
}

void Window::post_input(const PhoneInput &input) {
    post([&inputs = services_.inputs, input] { inputs.perform(input); });
}

// Minimised or hidden, the phone hides the application; shown again, it paints. Only the
// state after a whole batch of events counts, so the flickers of a window manager at work
// (hidden and minimised for one minimise) reach the phone once.
void Window::follow_visibility() {
    if (window_ == nullptr || quit_posted_) {
        return;
    }
    const bool visible =
        (SDL_GetWindowFlags(window_) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) == 0;
    if (visible == visible_) {
        return;
    }
    visible_ = visible;
    post_input(PhoneInput::system_event(visible ? VM_MSG_PAINT : VM_MSG_HIDE));
}

// A held key repeats on the desktop; the phone gets one key-down per press, and its long press
// and repeats come from the keypad's own timing on the phone's clock.
void Window::press(const PendingKey &key, const char *text) {
    if (key.repeat || keys_down_.count(key.scancode) != 0) {
        return;
    }
    std::optional<int32_t> code = text != nullptr ? phone_key_for_text(text) : std::nullopt;
    if (!code) {
        code = phone_key_code(key.keycode);
    }
    if (!code) {
        return;
    }
    keys_down_[key.scancode] = *code;
    post_input(PhoneInput::key(PhoneInput::Kind::KeyDown, *code));
}

void Window::show_state(const std::string &title, const std::string &words) {
    if (window_ == nullptr || lost_) {
        return;
    }
    words_ = words;
    SDL_SetWindowTitle(window_, title.c_str());
    XFlush(display_); // the title goes out now, not with the next event
    if (!lost_ && XEventsQueued(display_, QueuedAlready) > 0) {
        pump(); // a blocked flush reads what the server sent into Xlib's queue
    }
    follow_skin();
}

} // namespace host::window
