// The download percentage's decisions: percent_of for every pair of counts at the edges of
// 32 bits, negative ones included.
#include "decisions.h"
#include "shell/launcher_state.h"

int main() {
    const std::vector<int32_t> counts = decisions::edge_i32();
    for (int32_t total : counts) {
        for (int32_t done : counts) {
            decisions::count_input();
            decisions::line("percent_of(%d, %d) = %d", static_cast<int>(done),
                            static_cast<int>(total), static_cast<int>(percent_of(done, total)));
        }
    }
    return decisions::finish();
}
