/*
 * Starts an Xvfb server for a test and acts on its windows as a window manager would. The
 * constructor learns the display's number through a pipe and leaves either a name or an error. The
 * other methods build on that name, so a test asks ready() first.
 */
#include "support/virtual_display.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace itest {

VirtualDisplay::VirtualDisplay(int width, int height) {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
        error_ = "no pipe";
        return;
    }
    // -displayfd: Xvfb takes the first free display number and writes it once it listens.
    server_ = std::make_unique<BackgroundProcess>(
        std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0",
                                 std::to_string(width) + "x" + std::to_string(height) + "x24",
                                 "-nolisten", "tcp", "-noreset"},
        std::vector<std::string>{}, "", ready[1]);
    // With this end still open here, an Xvfb that dies would not show as end of file, and the poll
    // below would wait out its limit.
    close(ready[1]);
    std::string number;
    pollfd wait_for{ready[0], POLLIN, 0};
    // The ten seconds start anew for each byte.
    while (poll(&wait_for, 1, 10000) > 0) {
        char c;
        if (read(ready[0], &c, 1) != 1 || c == '\n') {
            break;
        }
        number.push_back(c);
    }
    close(ready[0]);
    if (number.empty()) {
        error_ = "Xvfb did not start (is xvfb installed?)";
        server_.reset();
        return;
    }
    name_ = ":" + number;
}

ProcessResult VirtualDisplay::run(std::vector<std::string> argv,
                                  std::chrono::milliseconds limit) const {
    // env sets DISPLAY for this one program, so the test's own environment stays as it is.
    argv.insert(argv.begin(), {"/usr/bin/env", "DISPLAY=" + name_});
    return run_process(argv, limit);
}

bool VirtualDisplay::close_window(unsigned long window) const {
    Display *display = XOpenDisplay(name_.c_str());
    if (display == nullptr) {
        return false;
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    // Format 32 makes Xlib take the data as longs, hence data.l: the protocol first, then a time.
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    Status sent = XSendEvent(display, window, False, NoEventMask, &event);
    XCloseDisplay(display); // flushes the request
    return sent != 0;
}

bool VirtualDisplay::minimise(unsigned long window) const {
    return run({"xdotool", "windowunmap", "--sync", std::to_string(window)}).status == 0;
}

bool VirtualDisplay::restore(unsigned long window) const {
    return run({"xdotool", "windowmap", "--sync", std::to_string(window)}).status == 0;
}

} // namespace itest
