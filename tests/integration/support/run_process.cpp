/*
 * Runs a child to its end while collecting its two output streams, and offers small file helpers
 * for tests. run_process() connects three pipes, spawns the program and polls both outputs until
 * they are closed or the deadline passes, and only then reaps the child. Reading both streams in
 * one loop keeps a child that fills one pipe from blocking while the other is being read. TempDir
 * gives a test a directory that lasts as long as the object.
 */
#include "support/run_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char **environ;

namespace itest {

ProcessResult run_process(const std::vector<std::string> &argv, std::chrono::milliseconds limit,
                          const std::string &input, const SignalWhen &send) {
    ProcessResult result;
    int out_pipe[2], err_pipe[2], in_pipe[2];
    // Close-on-exec keeps the pipe ends themselves out of the child; the copies made on 0, 1 and 2
    // below do not carry the flag and stay open.
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0 ||
        pipe2(in_pipe, O_CLOEXEC) != 0) {
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    std::vector<char *> args;
    for (const std::string &a : argv) {
        args.push_back(const_cast<char *>(a.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its copies of the write ends, or the reads below would not see the
    // end of the output after the child has exited.
    close(out_pipe[1]);
    close(err_pipe[1]);
    close(in_pipe[0]);
    if (!input.empty() && spawned == 0) {
        [[maybe_unused]] ssize_t n = write(in_pipe[1], input.data(), input.size());
    }
    // Closing the write end gives the child an end of file after the input, or at once when there
    // is none.
    close(in_pipe[1]);
    if (spawned != 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        result.err = "cannot start " + argv[0];
        return result;
    }
    auto deadline = std::chrono::steady_clock::now() + limit;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string *sinks[2] = {&result.out, &result.err};
    int open_fds = 2;
    bool signal_pending = send.signal != 0;
    while (open_fds > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timed_out = true;
            // Output read up to here stays in the result, and the killed child is reaped below
            // with status -1.
            kill(pid, SIGKILL);
            break;
        }
        if (signal_pending && send.ready()) {
            kill(pid, send.signal);
            signal_pending = false;
        }
        // While a signal is pending the wait is cut to 10 ms, so that ready() is asked again even
        // when the child prints nothing. With 60000 ms left poll waits 10; once the signal is sent
        // it waits for all the time left.
        int wait_ms =
            static_cast<int>(signal_pending ? std::min<long>(left.count(), 10) : left.count());
        if (poll(fds, 2, wait_ms) < 0) {
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A hang-up can arrive with data still in the pipe, so the stream is read until read
            // returns nothing. The descriptor then becomes -1, which poll skips.
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                char buffer[4096];
                ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
                if (n > 0) {
                    sinks[i]->append(buffer, static_cast<size_t>(n));
                } else {
                    close(fds[i].fd);
                    fds[i].fd = -1;
                    --open_fds;
                }
            }
        }
    }
    for (pollfd &fd : fds) {
        if (fd.fd >= 0) {
            close(fd.fd);
        }
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return result;
}

TempDir::TempDir() {
    // mkdtemp replaces the X characters in place, so the string must be writable and afterwards
    // holds the real name.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "launcher-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void write_file(const std::string &path, const std::string &content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// A last line without a line end is not counted: "a\nb" gives 1.
size_t line_count(const std::string &text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

std::vector<std::string> names_in(const std::string &dir) {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    // The iterator's order is unspecified, so sorting is what makes lists comparable.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace itest
