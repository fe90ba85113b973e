// A program running beside the test: started with extra environment, stopped by the
// destructor, and killed by the kernel as well should the test process die first.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace itest {

class BackgroundProcess {
  public:
    // Runs argv[0] with the arguments; environment holds NAME=VALUE entries that replace or
    // add to the test's own, and NAME alone removes one. Standard output and error go to
    // output (a file, created anew) or nowhere. keep_fd, when not -1, is passed to the
    // program as descriptor 3.
    BackgroundProcess(const std::vector<std::string> &argv,
                      const std::vector<std::string> &environment = {},
                      const std::string &output = "", int keep_fd = -1);
    BackgroundProcess(const BackgroundProcess &) = delete;
    BackgroundProcess &operator=(const BackgroundProcess &) = delete;
    ~BackgroundProcess();

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // The exit status once the program has ended (-1 when a signal ended it), or nullopt
    // when it is still running after limit.
    std::optional<int> wait(std::chrono::milliseconds limit);
    // SIGTERM, then SIGKILL if it lingers; reaps it.
    void stop();

  private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

} // namespace itest
