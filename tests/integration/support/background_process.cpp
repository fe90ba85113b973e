/*
 * Starts a child with fork and execve, polls for its end and stops it with signals. The
 * constructor prepares the argument and environment arrays, then forks; the parent keeps only the
 * process id. wait() reaps the child and stores its status, and both wait() and stop() look at
 * that stored status first, so a process id that has been reaped is not waited for or signalled
 * again. A child that cannot be set up or executed shows up as exit status 127, not as an error
 * from the constructor.
 */
#include "support/background_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

extern char **environ;

namespace itest {

namespace background_process_detail {

// Copies the inherited entries whose name no change mentions, then appends the changes that have a
// value. With PATH=/bin and HOME=/root inherited, the changes HOME=/tmp and PATH give just
// HOME=/tmp: the bare PATH drops the old entry and adds nothing.
std::vector<std::string> merged_environment(const std::vector<std::string> &changes) {
    std::vector<std::string> result;
    auto name_of = [](const std::string &entry) { return entry.substr(0, entry.find('=')); };
    for (char **entry = environ; *entry != nullptr; ++entry) {
        std::string text = *entry;
        bool replaced = false;
        for (const std::string &change : changes) {
            replaced = replaced || name_of(change) == name_of(text);
        }
        if (!replaced) {
            result.push_back(text);
        }
    }
    for (const std::string &change : changes) {
        if (change.find('=') != std::string::npos) {
            result.push_back(change);
        }
    }
    return result;
}

} // namespace background_process_detail

BackgroundProcess::BackgroundProcess(const std::vector<std::string> &argv,
                                     const std::vector<std::string> &environment,
                                     const std::string &output, int keep_fd) {
    // The strings and pointer arrays are built before the fork because allocating memory in the
    // child of a threaded process can deadlock. env must outlive envp, which points into it.
    std::vector<std::string> env = background_process_detail::merged_environment(environment);
    std::vector<char *> args, envp;
    for (const std::string &a : argv) {
        args.push_back(const_cast<char *>(a.c_str()));
    }
    args.push_back(nullptr);
    for (const std::string &e : env) {
        envp.push_back(const_cast<char *>(e.c_str()));
    }
    envp.push_back(nullptr);
    const pid_t parent = getpid();
    pid_ = fork();
    // A failed fork also returns here, with pid_ at -1, which started() reports as false.
    if (pid_ != 0) {
        return;
    }
    // The child: only async-signal-safe calls from here to exec.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) {
        _exit(127); // the test died before the line above
    }
    int out = output.empty() ? open("/dev/null", O_WRONLY)
                             : open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = open("/dev/null", O_RDONLY);
    if (out < 0 || in < 0) {
        _exit(127);
    }
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    // dup2 of a descriptor onto itself changes nothing, so a descriptor that is already 3 needs
    // its close-on-exec flag cleared by hand. In the other case the copy made by dup2 starts
    // without the flag. Standard streams are set up first, since out or in may itself be 3.
    if (keep_fd == 3) {
        fcntl(3, F_SETFD, 0);
    } else if (keep_fd >= 0) {
        dup2(keep_fd, 3);
    }
    execve(args[0], args.data(), envp.data());
    _exit(127);
}

BackgroundProcess::~BackgroundProcess() {
    stop();
}

std::optional<int> BackgroundProcess::wait(std::chrono::milliseconds limit) {
    if (status_ || pid_ <= 0) {
        return status_;
    }
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int wstatus = 0;
        pid_t done = waitpid(pid_, &wstatus, WNOHANG);
        if (done == pid_) {
            status_ = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
            return status_;
        }
        // The child is asked before the clock, so a limit of zero still notices a program that has
        // ended. An error from waitpid also gives nullopt, without waiting for the deadline.
        if (done < 0 || std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void BackgroundProcess::stop() {
    if (pid_ <= 0 || status_) {
        return;
    }
    kill(pid_, SIGTERM);
    if (!wait(std::chrono::seconds(3))) {
        kill(pid_, SIGKILL);
        wait(std::chrono::seconds(3));
    }
}

} // namespace itest
