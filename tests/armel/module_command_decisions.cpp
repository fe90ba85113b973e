// The module command text's decisions: every prefix of each seed of fuzz/corpus/module_command
// in a buffer of exactly its size, then terminated texts under sizes at the edges of 32 bits
// (the size only bounds the reading; the terminator ends it).
#include <string>
#include <vector>

#include "decisions.h"
#include "shell/module_command.h"

namespace module_command_decisions {

void run(const std::string &label, const char *text, uint32_t size) {
    decisions::count_input();
    ModuleCommand command = parse_module_command(text, size);
    long at = command.argument != nullptr ? static_cast<long>(command.argument - text) : -1L;
    decisions::line("%s: kind=%d argument_at=%ld argument_length=%u", label.c_str(),
                    static_cast<int>(command.kind), at,
                    static_cast<unsigned>(command.argument_length));
}

} // namespace module_command_decisions
using namespace module_command_decisions;

int main(int argc, char **argv) {
    std::vector<decisions::Seed> seeds = decisions::read_seeds(argc, argv);
    for (const decisions::Seed &seed : seeds) {
        for (size_t n = 0; n <= seed.bytes.size(); ++n) {
            // A copy of exactly n bytes: nothing after them to lean on.
            std::vector<char> bytes(seed.bytes.begin(), seed.bytes.begin() + n);
            run(seed.name + " prefix " + std::to_string(n), bytes.data(), static_cast<uint32_t>(n));
        }
    }
    for (uint32_t size : decisions::edge_u32()) {
        for (const char *text : {"exit", "run:E:\\apps\\a.vxp", "sm:started", "sm:reload:x", ""}) {
            run("edge size " + std::to_string(size) + " \"" + text + "\"", text, size);
        }
    }
    run("null", nullptr, 0xFFFFFFFFu);
    return decisions::finish();
}
