// The configuration reader's decisions: every prefix of each seed of fuzz/corpus/config as
// the embedded "cfg" text (handed out without a terminator, as a phone may), then texts whose
// numbers sit at the edges of 32 and 64 bits. The platform is the fuzz targets': the host's
// heap and text helpers (its strtoi reads the numbers), nothing else.
#include <cstring>
#include <string>

#include "config/launcher_config.h"
#include "decisions.h"
#include "fuzz_platform.h"

namespace config_decisions {

void run(const std::string &label, const uint8_t *data, size_t size) {
    decisions::count_input();
    fuzz::start_platform(data, size);
    load_config();
    const LauncherConfig &cfg = g_launcher_config;
    std::string url = cfg.url != nullptr ? decisions::printable(cfg.url, strlen(cfg.url)) : "-";
    long build_at = cfg.build_name != nullptr && cfg.url != nullptr
                        ? static_cast<long>(cfg.build_name - cfg.url)
                        : -1L;
    std::string banner =
        cfg.banner != nullptr ? decisions::printable(cfg.banner, strlen(cfg.banner)) : "-";
    decisions::line("%s: url=\"%s\" build_at=%ld tcard=%d force_quit=%d banner=\"%s\" blogo=%d "
                    "unify_res=%d fcolor=%d/%d bcolor=%d/%d run_3th=%d warn_h=%d kept=%ld",
                    label.c_str(), url.c_str(), build_at, static_cast<int>(cfg.tcard),
                    static_cast<int>(cfg.force_quit), banner.c_str(), static_cast<int>(cfg.blogo),
                    static_cast<int>(cfg.unify_res), static_cast<int>(cfg.fcolor),
                    static_cast<int>(cfg.fcolor565), static_cast<int>(cfg.bcolor),
                    static_cast<int>(cfg.bcolor565), static_cast<int>(cfg.run_3th),
                    static_cast<int>(cfg.warn_h), fuzz::live_blocks());
    config_reset();
}

void run_text(const std::string &label, const std::string &text) {
    run(label, reinterpret_cast<const uint8_t *>(text.data()), text.size());
}

} // namespace config_decisions
using namespace config_decisions;

int main(int argc, char **argv) {
    for (const decisions::Seed &seed : decisions::read_seeds(argc, argv)) {
        for (size_t n = 0; n <= seed.bytes.size(); ++n) {
            run(seed.name + " prefix " + std::to_string(n), seed.bytes.data(), n);
        }
    }
    for (const decisions::EdgeNumber &number : decisions::edge_numbers()) {
        const std::string &e = number.text;
        run_text("edge " + e, "<url>http://h:" + e + "/a?Building=" + e + "</url><fcolor>" + e +
                                  "</fcolor><bcolor>-" + e + "</bcolor><warn h> +" + e +
                                  "</warn h><run 3th>" + e + "x</run 3th><tcard>true</tcard>");
        run_text("edge -" + e, "<fcolor>-" + e + "</fcolor><warn h>-" + e + "</warn h>");
    }
    return decisions::finish();
}
