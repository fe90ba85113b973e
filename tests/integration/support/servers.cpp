/*
 * Starts real web servers and a proxy on loopback ports for tests and reads back what they logged.
 * Each server class prepares its folder, then hands start_on_free_port() a function that makes the
 * command line for a given port. That helper picks a port, starts a Daemon and waits until the
 * port accepts, trying again with another port on failure. The Daemon owns the process: it is
 * stopped when its owner goes, and the kernel kills it if the test process dies. Files and logs
 * live in the directory the caller passes, which must outlast the server.
 */
#include "support/servers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/loopback.h"
#include "support/run_process.h"

namespace itest {

namespace servers_detail {

constexpr int kStartAttempts = 5; // another test may take the free port first

// The first executable match in this fixed list wins, and PATH is not consulted. The full path is
// needed because the daemon is started with execv, which does no search.
std::string find_program(const std::string &name) {
    for (const char *dir :
         {"/usr/sbin", "/usr/bin", "/sbin", "/bin", "/usr/local/sbin", "/usr/local/bin"}) {
        std::string path = std::string(dir) + "/" + name;
        if (access(path.c_str(), X_OK) == 0) {
            return path;
        }
    }
    throw std::runtime_error(name + " is not installed (./dev setup installs it)");
}

// Starts a daemon on a free port; make_argv writes its configuration for the port.
template <typename MakeArgv>
std::unique_ptr<Daemon> start_on_free_port(const std::string &output, int &port,
                                           MakeArgv make_argv) {
    // A daemon that does not come up is destroyed at the end of its round, so it has been stopped
    // before the next port is tried. On return port holds the number that worked, and make_argv
    // has run once per attempt, with any configuration written anew for it.
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        port = free_port();
        auto daemon = std::make_unique<Daemon>(make_argv(port), output);
        if (daemon->wait_for_port(port)) {
            return daemon;
        }
    }
    // The daemon's output file is opened for appending, so this message can hold what several
    // attempts printed.
    throw std::runtime_error("server did not start: " + read_file(output));
}

// nginx writes a request's log line right after its last byte, in the same turn of its one
// event loop, so a reader that has that byte may look before the line is there. An answer to
// a request of the reader's own comes after every earlier turn, lines and all.
constexpr const char *kLogProbe = "/.all-requests-logged";

// Sends one request of its own and reads the answer to its end. HTTP/1.0 without keep-alive makes
// the server close the connection after the answer, which is what ends the read loop.
void wait_for_earlier_log_lines(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw std::runtime_error("no socket for nginx's log probe");
    }
    // The limit holds for each recv, so a silent server leads to the exception below and not to a
    // test that hangs.
    timeval limit{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in addr = loopback_address(port);
    const std::string request = std::string("GET ") + kLogProbe + " HTTP/1.0\r\n\r\n";
    bool answered = connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
                    send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
                        static_cast<ssize_t>(request.size());
    char buffer[512];
    ssize_t got = 0;
    bool any = false;
    while (answered && (got = recv(fd, buffer, sizeof buffer, 0)) > 0) {
        any = true;
    }
    close(fd);
    // Three cases count as no answer: the request could not be sent, reading failed or timed out,
    // or the connection closed without a single byte.
    if (!answered || got < 0 || !any) {
        throw std::runtime_error("nginx did not answer its log probe");
    }
}

} // namespace servers_detail

// Binding to port 0 makes the kernel choose, and the socket is closed again before the number is
// returned. The port is thus free but not reserved, so a caller must be ready to find it taken.
int free_port() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = loopback_address(0);
    socklen_t len = sizeof addr;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
        throw std::runtime_error("no free port");
    }
    close(fd);
    return ntohs(addr.sin_port);
}

// The probe is a real connection that is closed without a request; the server sees it come and go.
bool accepts(int port) {
    int fd = connect_loopback(port);
    if (fd >= 0) {
        close(fd);
    }
    return fd >= 0;
}

Daemon::Daemon(const std::vector<std::string> &argv, const std::string &output_file) {
    std::vector<char *> args;
    for (const std::string &a : argv) {
        args.push_back(const_cast<char *>(a.c_str()));
    }
    args.push_back(nullptr);
    // Appending keeps the output of an earlier attempt in the same file. Close-on-exec applies to
    // these descriptors but not to their copies on 0, 1 and 2, so the server inherits only the
    // copies.
    int out = open(output_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    // Taken before the fork, so that the child can compare it with its current parent.
    pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        // Only async-signal-safe calls here. The server dies with the test process, even
        // when that one crashes, so no server outlives a run.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The death signal covers only a parent that dies after the prctl call. One that died
        // before it shows as a changed parent id, and the child leaves by itself.
        if (getppid() != parent) {
            _exit(127);
        }
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        execv(args[0], args.data());
        _exit(127);
    }
    close(out);
    close(in);
}

// The server gets 200 rounds of 10 ms, about 2 seconds, to end after SIGTERM; after that SIGKILL
// ends it. Both ways reap the process, so no zombie stays behind.
Daemon::~Daemon() {
    if (pid_ <= 0) {
        return;
    }
    kill(pid_, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
}

bool Daemon::running() {
    if (pid_ <= 0) {
        return false;
    }
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        // waitpid has just reaped the process, so its number may be given to another one. Setting
        // -1 keeps the destructor from signalling that stranger.
        pid_ = -1;
        return false;
    }
    return true;
}

bool Daemon::wait_for_port(int port, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        // The process is checked before the port, since a connection may also be accepted by
        // another program that took the port first. A server that exits early, for example because
        // it could not bind, ends the wait at once and not after the full limit.
        if (!running()) {
            return false;
        }
        if (accepts(port)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The folder for served files is created first, then nginx is started through the script with the
// folder, the port, the document root and the extra configuration lines as arguments.
Nginx::Nginx(const std::string &dir, bool ignore_ranges, const std::string &server_lines)
    : dir_(dir) {
    std::filesystem::create_directories(dir_ + "/www");
    // tests/nginx/serve writes the configuration all nginx users share and becomes nginx.
    const std::string serve = std::string(SOURCE_DIR) + "/tests/nginx/serve";
    // With max_ranges 0 nginx ignores Range headers and answers with the whole file, which lets a
    // test see how a client copes when its resume request is not honoured.
    const std::string lines = (ignore_ranges ? "max_ranges 0;\n" : "") + server_lines;
    // The function is called only while start_on_free_port() runs, so capturing the local strings
    // by reference is enough.
    daemon_ = servers_detail::start_on_free_port(dir_ + "/output.txt", port_, [&](int port) {
        return std::vector<std::string>{serve, dir_, std::to_string(port), dir_ + "/www", lines};
    });
}

void Nginx::serve(const std::string &name, const std::string &bytes) const {
    write_file(dir_ + "/www/" + name, bytes);
}

std::string Nginx::url(const std::string &path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + path;
}

// The probe must come before the log is read, as it ensures that the lines of earlier answers are
// there. Each call leaves a probe line of its own in the log, so those of this call and of earlier
// ones are filtered out.
std::vector<std::string> Nginx::requests() const {
    servers_detail::wait_for_earlier_log_lines(port_);
    std::vector<std::string> lines;
    std::istringstream in(read_file(dir_ + "/access.log"));
    for (std::string line; std::getline(in, line);) {
        if (line.find(servers_detail::kLogProbe) == std::string::npos) {
            lines.push_back(line);
        }
    }
    return lines;
}

// The port stands in the configuration file, so the file is written again for each attempt. The -d
// option keeps tinyproxy in the foreground; otherwise the process the Daemon watches would exit
// and count as a failed start.
Tinyproxy::Tinyproxy(const std::string &dir) {
    std::filesystem::create_directories(dir);
    std::string tinyproxy = servers_detail::find_program("tinyproxy");
    daemon_ = servers_detail::start_on_free_port(dir + "/output.txt", port_, [&](int port) {
        std::ostringstream conf;
        conf << "Port " << port << "\nListen 127.0.0.1\nTimeout 10\nMaxClients 8\n"
             << "PidFile \"" << dir << "/tinyproxy.pid\"\nLogFile \"" << dir
             << "/tinyproxy.log\"\nLogLevel Info\nAllow 127.0.0.1\n";
        write_file(dir + "/tinyproxy.conf", conf.str());
        return std::vector<std::string>{tinyproxy, "-d", "-c", dir + "/tinyproxy.conf"};
    });
}

namespace servers_detail {

// The name is that of the executable to look for: the busybox server is an applet of busybox,
// chosen by an argument later, and a program without a case of its own runs under python3.
const char *program_name(StaticFileServer::Program program) {
    switch (program) {
    case StaticFileServer::Program::busybox_httpd:
        return "busybox";
    case StaticFileServer::Program::lighttpd:
        return "lighttpd";
    case StaticFileServer::Program::apache2:
        return "apache2";
    default:
        return "python3";
    }
}

// lighttpd in the foreground, its access log in the output: "REQUEST LINE|STATUS".
std::vector<std::string> lighttpd_argv(const std::string &binary, const std::string &dir,
                                       int port) {
    // The access log goes to output.txt, the file that output() reads, while errors go to
    // error.log. A request then reads like "GET /a HTTP/1.1|200". The -D option keeps the server
    // in the foreground under the Daemon's control.
    std::ostringstream conf;
    conf << "server.document-root = \"" << dir << "/www\"\nserver.bind = \"127.0.0.1\"\n"
         << "server.port = " << port << "\nserver.pid-file = \"" << dir << "/lighttpd.pid\"\n"
         << "server.errorlog = \"" << dir << "/error.log\"\n"
         << "server.modules = (\"mod_accesslog\")\naccesslog.filename = \"" << dir
         << "/output.txt\"\naccesslog.format = \"%r|%>s\"\n";
    write_file(dir + "/lighttpd.conf", conf.str());
    return {binary, "-D", "-f", dir + "/lighttpd.conf"};
}

// apache2 in the foreground with the least of its modules. Started as root, it serves as
// nobody, who must be able to read the folder.
std::vector<std::string> apache2_argv(const std::string &binary, const std::string &dir, int port) {
    std::ostringstream conf;
    // authz_core supplies the Require directive used for the document root. The log has the same
    // form as lighttpd's, so a test can read both alike.
    conf << "ServerRoot \"" << dir << "\"\nServerName 127.0.0.1\nListen 127.0.0.1:" << port
         << "\nPidFile \"" << dir << "/httpd.pid\"\nErrorLog \"" << dir << "/error.log\"\n"
         << "LoadModule mpm_event_module /usr/lib/apache2/modules/mod_mpm_event.so\n"
         << "LoadModule authz_core_module /usr/lib/apache2/modules/mod_authz_core.so\n"
         << "DocumentRoot \"" << dir << "/www\"\n<Directory \"" << dir
         << "/www\">\n  Require all granted\n</Directory>\n"
         << "LogFormat \"%r|%>s\" requests\nCustomLog \"" << dir << "/output.txt\" requests\n";
    if (geteuid() == 0) {
        conf << "User nobody\nGroup nogroup\n";
        using std::filesystem::perms;
        // The folders from the temporary folder's down to the server's.
        const std::filesystem::path top = std::filesystem::temp_directory_path();
        // mkdtemp makes directories that only their owner can enter, so each folder on the way
        // down needs opening. For /tmp/launcher-test-ab/web, with /tmp as the temporary folder,
        // web and launcher-test-ab are changed and the walk stops at /tmp. For a folder elsewhere
        // it stops at the root, which has no relative part.
        for (std::filesystem::path at = dir; at.has_relative_path() && at != top;
             at = at.parent_path()) {
            std::error_code ignored;
            // The permissions are added to those already set, and a folder that cannot be changed
            // is passed over.
            std::filesystem::permissions(at, perms::others_exec | perms::others_read,
                                         std::filesystem::perm_options::add, ignored);
        }
    }
    write_file(dir + "/httpd.conf", conf.str());
    return {binary, "-f", dir + "/httpd.conf", "-DFOREGROUND"};
}

} // namespace servers_detail

StaticFileServer::StaticFileServer(Program program, const std::string &dir) : dir_(dir) {
    std::filesystem::create_directories(dir_ + "/www");
    // The program is looked up once, before the attempts, so a missing one is reported as not
    // installed and not as a server that failed to start.
    std::string binary = servers_detail::find_program(servers_detail::program_name(program));
    daemon_ = servers_detail::start_on_free_port(dir_ + "/output.txt", port_, [&](int port) {
        if (program == Program::lighttpd) {
            return servers_detail::lighttpd_argv(binary, dir_, port);
        }
        if (program == Program::apache2) {
            return servers_detail::apache2_argv(binary, dir_, port);
        }
        if (program == Program::busybox_httpd) {
            // -f: in the foreground; -vv: every request's path and status in the output.
            return std::vector<std::string>{
                binary, "httpd",      "-f", "-vv", "-p", "127.0.0.1:" + std::to_string(port),
                "-h",   dir_ + "/www"};
        }
        // The -u option turns off Python's output buffering, so request lines reach the output
        // file as they are printed and not when a buffer fills.
        return std::vector<std::string>{binary,        "-u",          "-m",
                                        "http.server", "--bind",      "127.0.0.1",
                                        "--directory", dir_ + "/www", std::to_string(port)};
    });
}

void StaticFileServer::serve(const std::string &name, const std::string &bytes) const {
    write_file(dir_ + "/www/" + name, bytes);
}

std::string StaticFileServer::url(const std::string &path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + path;
}

// Returns what the file holds at this moment, in the format of the program that was chosen. There
// is no probe as in Nginx::requests(), so a line for a request just answered may not be there yet.
std::string StaticFileServer::output() const {
    return read_file(dir_ + "/output.txt");
}

} // namespace itest
