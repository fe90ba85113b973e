// Runs a program as a child process and collects its exit status and output.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace itest {

struct ProcessResult {
    int status = -1; // exit status, or -1 when it was killed or did not start
    bool timed_out = false;
    std::string out; // standard output
    std::string err; // standard error
};

// A signal sent to the child once ready() holds (asked every 10 ms while it runs).
struct SignalWhen {
    int signal = 0; // 0: none
    std::function<bool()> ready;
};

// Runs argv[0] with the arguments; kills it after limit. Standard input is empty.
ProcessResult run_process(const std::vector<std::string> &argv,
                          std::chrono::milliseconds limit = std::chrono::seconds(60),
                          const std::string &input = "", const SignalWhen &send = {});

// A fresh empty directory under the system's temporary folder, removed by its destructor.
class TempDir {
  public:
    TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    ~TempDir();
    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &content);

// The lines of a program's output: its line ends.
size_t line_count(const std::string &text);

// The names of the entries of a folder, sorted (what a tool left in it).
std::vector<std::string> names_in(const std::string &dir);

// The build's folder of programs: launcher-sim, smtool, hsmpack, the sample store module.
inline const std::string BIN = BIN_DIR;

} // namespace itest
