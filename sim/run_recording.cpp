/*
 * Writes a run's inputs to a file in the form that --at @FILE reads back. open gives the sink its
 * file and writes the heading as '#' lines, which the reader skips; follow then registers an
 * observer that adds a line per input, so open has to succeed first.
 */
#include "run_recording.h"

#include "app/inputs.h"
#include "base/terminal_text.h"

namespace sim {

bool RunRecording::open(const std::string &path, const std::string &command_line,
                        std::string *error) {
    if (!sink_.open_file(path, "record", error)) {
        return false;
    }
    sink_.write(
        "# launcher-sim's inputs of a run, one MS:ACTION a line (the phone's milliseconds)\n");
    sink_.write("# replay: the command below with --at @FILE in place of --record FILE\n");
    sink_.write("# recorded: " + host::terminal_text(command_line) + "\n");
    sink_.flush();
    return true;
}

void RunRecording::follow(host::Inputs &inputs) {
    // The observer keeps this, so the recording must stay alive and in place for as long as inputs
    // may call it.
    inputs.set_observer([this](uint64_t ms, const host::PhoneInput &input) {
        sink_.write(std::to_string(ms) + ":" + host::phone_input_text(input) + "\n");
        sink_.flush(); // a run that is killed keeps every input it was given
    });
}

std::string shown_command_line(int argc, char **argv) {
    std::string line;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        // An empty argument is not plain: it becomes a pair of quotes, or it would vanish from the
        // line.
        const bool plain =
            !arg.empty() &&
            arg.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                  "0123456789-_=./:,@+%") == std::string::npos;
        if (!plain) {
            std::string quoted = "'";
            for (char c : arg) {
                // A single quote cannot stand inside single quotes, so it closes them, adds an
                // escaped quote and reopens them: it's becomes 'it'\''s'.
                quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
            }
            arg = quoted + "'";
        }
        line += (i == 0 ? "" : " ") + arg;
    }
    return line;
}

} // namespace sim
