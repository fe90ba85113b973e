// The script the sample store module follows: one text a line, each taken a given number of
// milliseconds after the one before it (the first after "sm:started"). A text is handed to
// the launcher as a command, except one starting with "@": an action of the module itself.
//
//   # a comment; blank lines are skipped too
//   1500 run:E:\mre\game.vxp
//   1000 @place-common
//   2000 sm:restart
//   1000 exit
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace sample {

inline constexpr size_t kMaxCommandLength = 1023; // the command buffer holds 1024 bytes

struct ScriptCommand {
    uint32_t delay_ms = 0;
    std::string text; // handed out as it stands
    int line = 0;
};

struct Script {
    std::vector<ScriptCommand> commands;
    std::vector<std::string> errors; // "line 3: ..." for each line that was skipped
};

// Reads a script; a line that is not "<delay> <text>" is skipped with an error.
Script parse_script(std::istream &in);

} // namespace sample
