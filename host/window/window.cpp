#include "window/window.h"

#include <uv.h>

#include <algorithm>

#include "core/runtime.h"
#include "loop/live_loop.h"
#include "window/key_map.h"
#include "window/scaled_frame.h"
#include "window/window_title.h"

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

} // namespace

Window::Window(Runtime &rt, int scale) : rt_(rt), scale_(scale) {}

std::unique_ptr<Window> Window::open(Runtime &rt, int scale, std::string *error) {
    std::unique_ptr<Window> window(new Window(rt, scale));
    if (!window->create(error)) {
        return nullptr;
    }
    return window;
}

bool Window::create(std::string *error) {
    // X11 only, whatever the environment asks: the loop watches the X connection.
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_OVERRIDE);
    // The host ends on SIGINT and SIGTERM itself; SDL must not take those signals over.
    SDL_SetHintWithPriority(SDL_HINT_NO_SIGNAL_HANDLERS, "1", SDL_HINT_OVERRIDE);
    // Frames go to the X server as they are, with no GL context that would keep a core busy.
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_OVERRIDE);
    // Holding the screensaver off would want a periodic wake-up; a simulator need not.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        *error = "--window: no display to open a window on (" + sdl_error() + ")";
        SDL_Quit();
        return false;
    }
    sdl_started_ = true;
    const int width = rt_.screen.width();
    const int height = rt_.screen.height();
    if (scale_ == 0) {
        SDL_Rect usable{};
        int fits = 0;
        if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
            fits = std::min(usable.w / width, usable.h / height);
        }
        scale_ = std::max(2, fits);
    }
    window_ =
        SDL_CreateWindow(window_title(width, height, std::nullopt).c_str(), SDL_WINDOWPOS_CENTERED,
                         SDL_WINDOWPOS_CENTERED, width * scale_, height * scale_, SDL_WINDOW_SHOWN);
    if (window_ == nullptr) {
        *error = "--window: cannot open a window (" + sdl_error() + ")";
        return false;
    }
    SDL_StopTextInput(); // keys only: no input method connection to look after
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window_, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        *error = "--window: the window is not on an X11 display";
        return false;
    }
    display_ = info.info.x11.display;
    present();
    pump(); // the window's own start-up events; the phone is told nothing of them
    visible_ = (SDL_GetWindowFlags(window_) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) == 0;

    rt_.screen.set_on_frame([this](const gfx::Canvas &) { present(); });
    rt_.log.set_tap([this](std::string_view line) { follow_log(line); });
    rt_.app.add_on_end([this, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.lock()) {
            close();
        }
    });
    return true;
}

Window::~Window() {
    close();
}

void Window::attach(LiveLoop &loop) {
    if (window_ == nullptr || poll_ != nullptr) {
        return;
    }
    loop_ = &loop;
    poll_ = new uv_poll_t;
    poll_->data = this;
    uv_poll_init(loop.loop(), poll_, XConnectionNumber(display_));
    uv_poll_start(poll_, UV_READABLE, on_readable);
    pump(); // whatever arrived before the loop watched the connection
}

void Window::close() {
    rt_.screen.set_on_frame(nullptr);
    rt_.log.set_tap(nullptr);
    if (poll_ != nullptr) {
        uv_poll_stop(poll_);
        uv_close(reinterpret_cast<uv_handle_t *>(poll_),
                 [](uv_handle_t *handle) { delete reinterpret_cast<uv_poll_t *>(handle); });
        poll_ = nullptr;
    }
    if (window_ != nullptr) {
        SDL_DestroyWindow(window_);
        window_ = nullptr;
    }
    if (sdl_started_) {
        SDL_Quit();
        sdl_started_ = false;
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

void Window::post(std::function<void()> task) {
    // At the wall-clock time of the event, so timers due before it run first.
    if (loop_ != nullptr) {
        rt_.scheduler.at(loop_->elapsed(), std::move(task));
    } else {
        rt_.scheduler.post(std::move(task));
    }
}

void Window::present() {
    SDL_Surface *surface = window_ != nullptr ? SDL_GetWindowSurface(window_) : nullptr;
    if (surface == nullptr || surface->format->BytesPerPixel != 4) {
        return;
    }
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) {
        return;
    }
    const SDL_PixelFormat *format = surface->format;
    draw_scaled(rt_.screen.canvas(), scale_, static_cast<uint32_t *>(surface->pixels),
                surface->pitch, surface->w, surface->h,
                [format](gfx::Rgb888 c) { return SDL_MapRGB(format, c.r, c.g, c.b); });
    if (SDL_MUSTLOCK(surface)) {
        SDL_UnlockSurface(surface);
    }
    SDL_UpdateWindowSurface(window_);
    pump(); // the update waits for the server, which may have queued events meanwhile
}

void Window::pump() {
    if (pumping_ || window_ == nullptr) {
        return;
    }
    pumping_ = true;
    SDL_Event event;
    while (window_ != nullptr && SDL_PollEvent(&event) != 0) {
        handle(event);
    }
    pumping_ = false;
    if (loop_ != nullptr) {
        follow_visibility();
    }
}

void Window::handle(const SDL_Event &event) {
    if (loop_ == nullptr) {
        return; // before the launcher runs, the window's events are its own
    }
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const auto code = phone_key_code(event.key.keysym.sym);
        const int32_t key = event.key.keysym.sym;
        if (!code) {
            break;
        }
        if (event.type == SDL_KEYDOWN) {
            // A held key repeats on the desktop; the phone gets one key-down per press.
            if (event.key.repeat == 0 && keys_down_.insert(key).second) {
                post([&app = rt_.app, code] { app.deliver_key(VM_KEY_EVENT_DOWN, *code); });
            }
        } else if (keys_down_.erase(key) != 0) {
            post([&app = rt_.app, code] { app.deliver_key(VM_KEY_EVENT_UP, *code); });
        }
        break;
    }
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED) {
            present();
        } else if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
            if (!quit_posted_) {
                quit_posted_ = true;
                post([&app = rt_.app] { app.platform_quit(); });
            }
        }
        break;
    case SDL_QUIT: // the last window closed: already answered by its close event
    default:
        break;
    }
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
    const int32_t message = visible ? VM_MSG_PAINT : VM_MSG_HIDE;
    post([&app = rt_.app, message] { app.deliver_sysevt(message); });
}

void Window::follow_log(std::string_view line) {
    const auto state = state_in_log_line(line);
    if (!state || state == state_) {
        return;
    }
    state_ = state;
    const std::string title = window_title(rt_.screen.width(), rt_.screen.height(), state_);
    rt_.trace.emit(TraceEvent("launcher_state")
                       .add("state", *state)
                       .add("name", launcher_state_name(*state))
                       .add("title", title));
    if (window_ != nullptr) {
        SDL_SetWindowTitle(window_, title.c_str());
        XFlush(display_); // the title goes out now, not with the next event
        if (XEventsQueued(display_, QueuedAlready) > 0) {
            pump(); // a blocked flush reads what the server sent into Xlib's queue
        }
    }
}

} // namespace host::window
