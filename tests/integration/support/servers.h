// Real servers for the integration tests, each on 127.0.0.1 with a free port and every file
// of its own (configuration, pid, logs, temporary folders) under a folder of the test. The
// destructors stop them, also when a test fails.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace itest {

// A port on 127.0.0.1 that was free a moment ago.
int free_port();

// True once something accepts connections on 127.0.0.1:port.
bool accepts(int port);

// A server program in the background, its output in a file. Stopped (SIGTERM, then SIGKILL)
// and reaped by the destructor.
class Daemon {
  public:
    Daemon(const std::vector<std::string> &argv, const std::string &output_file);
    Daemon(const Daemon &) = delete;
    Daemon &operator=(const Daemon &) = delete;
    ~Daemon();
    // Waits until it accepts on port; false when it ended or the time ran out first.
    bool wait_for_port(int port, std::chrono::milliseconds limit = std::chrono::seconds(10));
    bool running();

  private:
    pid_t pid_ = -1;
};

// nginx serving a folder of files, started by tests/nginx/serve with the configuration the
// bench and ./dev use too. With ignore_ranges it answers every request with the whole file
// (200), as a server without range support does. server_lines go into the server block as
// they are (a location of a guide, say).
class Nginx {
  public:
    Nginx(const std::string &dir, bool ignore_ranges = false, const std::string &server_lines = "");
    void serve(const std::string &name, const std::string &bytes) const;
    int port() const { return port_; }
    std::string url(const std::string &path) const;
    // One line per request: request line|status|Range|Host|Via. Every request answered
    // before the call is in it.
    std::vector<std::string> requests() const;

  private:
    std::string dir_;
    int port_ = 0;
    std::unique_ptr<Daemon> daemon_;
};

// tinyproxy as the operator's proxy, allowing 127.0.0.1 only.
class Tinyproxy {
  public:
    explicit Tinyproxy(const std::string &dir);
    int port() const { return port_; }

  private:
    int port_ = 0;
    std::unique_ptr<Daemon> daemon_;
};

// A plain static file server of another make on a folder, on 127.0.0.1 with a free port:
// BusyBox httpd (ranges answered with 206; it prints "url:PATH" and "response:STATUS" for
// every request), Python's http.server, what a module author runs first (it ignores Range
// and sends every file whole with 200; it prints every request line with its status), or
// lighttpd and apache2 with a configuration of their own (ranges answered with 206, a range at
// the end of the file with a 416 that gives no size; both print "REQUEST LINE|STATUS" for
// every request).
class StaticFileServer {
  public:
    enum class Program { busybox_httpd, python_http_server, lighttpd, apache2 };
    StaticFileServer(Program program, const std::string &dir);
    void serve(const std::string &name, const std::string &bytes) const;
    int port() const { return port_; }
    std::string url(const std::string &path) const;
    // What the server has printed so far.
    std::string output() const;

  private:
    std::string dir_;
    int port_ = 0;
    std::unique_ptr<Daemon> daemon_;
};

} // namespace itest
