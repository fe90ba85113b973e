/*
 * Turns script text into timed commands in one pass; a bad line adds a numbered error and reading
 * goes on, so the good lines around it still count.
 */
#include "module_script.h"

#include <charconv>

namespace sample {

namespace {

bool blank(char c) {
    return c == ' ' || c == '\t';
}

} // namespace

Script parse_script(std::istream &in) {
    Script script;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        // getline removes only the line feed, so a CRLF file would otherwise leave a carriage
        // return in the command.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        size_t start = 0;
        while (start < line.size() && blank(line[start])) {
            ++start;
        }
        if (start == line.size() || line[start] == '#') {
            continue;
        }
        auto error = [&](const std::string &why) {
            script.errors.push_back("line " + std::to_string(number) + ": " + why);
        };
        ScriptCommand command;
        command.line = number;
        const char *first = line.data() + start;
        const char *last = line.data() + line.size();
        // The parse is unsigned: a sign or a value above 4294967295 is refused, and "1500" alone
        // or "1500x" fails the blank check.
        auto [end, ec] = std::from_chars(first, last, command.delay_ms);
        if (ec != std::errc() || end == last || !blank(*end)) {
            error("wants <delay in ms> <command>");
            continue;
        }
        while (end != last && blank(*end)) {
            ++end;
        }
        command.text.assign(end, last);
        // Catches "1500 " with nothing but blanks after it, so a stored command has a first
        // character to test for "@".
        if (command.text.empty()) {
            error("no command after the delay");
            continue;
        }
        if (command.text.size() > kMaxCommandLength) {
            error("command longer than 1023 characters");
            continue;
        }
        script.commands.push_back(std::move(command));
    }
    return script;
}

} // namespace sample
