// --record FILE: the run's inputs (keys, pen, conditions, from the window or the script) as
// they happen, one "MS:ACTION" a line, so that `launcher-sim --at @FILE` with the run's other
// options gives the launcher the same inputs at the same times of the phone's clock.
#pragma once

#include <string>

#include "log/line_sink.h"

namespace host {
class Inputs;
}

namespace sim {

class RunRecording {
  public:
    // Makes the file, headed by notes that say what it is and how the run was started
    // (command_line); false with one line in *error.
    bool open(const std::string &path, const std::string &command_line, std::string *error);
    // Writes every input that inputs carries out from now on, each line at once.
    void follow(host::Inputs &inputs);

  private:
    host::LineSink sink_{nullptr};
};

// The command line as one line of text, each argument quoted where a shell would need it.
std::string shown_command_line(int argc, char **argv);

} // namespace sim
