// fault-server: the integration tests' fault server as a program of its own, for the
// benchmarks. It serves one file on a free port of 127.0.0.1 (Range answered with 206, a
// range at or past the end with 416), and misbehaves as told: cuts at given offsets of the
// file, cuts at random points with a fixed seed, a damaged copy to every Nth request. On
// SIGTERM or SIGINT it prints what it served as one JSON object and ends.
#include <getopt.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/fault_server.h"

namespace {

struct Faults {
    std::set<size_t> cuts;      // offsets of the file where a connection is cut, each once
    double cut_chance = 0;      // chance that a response is cut at a random point
    uint64_t seed = 1;          // of the random cuts; one draw per connection index
    int damage_every = 0;       // every Nth request gets a copy with one byte changed
    std::mutex mutex;           // handlers run on the connections' threads
    uint64_t cut_count = 0;     // responses cut
    uint64_t damaged_count = 0; // responses damaged
};

// Where the body that starts at first ends, as the file's offset: the first cut offset after
// first that no connection has used yet, a random point, or the end of the file.
size_t body_end(Faults &faults, int index, size_t first, size_t size) {
    std::lock_guard<std::mutex> lock(faults.mutex);
    auto cut = faults.cuts.upper_bound(first);
    if (cut != faults.cuts.end() && *cut < size) {
        size_t at = *cut;
        faults.cuts.erase(cut);
        ++faults.cut_count;
        return at;
    }
    if (faults.cut_chance > 0 && size - first > 1) {
        // Seeded by the connection's index, so each index always gets the same draw.
        std::mt19937_64 draw(faults.seed * 0x9e3779b97f4a7c15ULL + static_cast<uint64_t>(index));
        if (std::uniform_real_distribution<double>(0, 1)(draw) < faults.cut_chance) {
            ++faults.cut_count;
            return std::uniform_int_distribution<size_t>(first + 1, size - 1)(draw);
        }
    }
    return size;
}

itest::FaultScript reply(Faults &faults, const std::string &file, int index,
                         const itest::FaultRequest &request) {
    const bool ranged = request.offset >= 0;
    const size_t first = ranged ? static_cast<size_t>(request.offset) : 0;
    if (ranged && first >= file.size()) {
        return {itest::send_bytes("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" +
                                  std::to_string(file.size()) + "\r\nContent-Length: 0\r\n\r\n")};
    }
    std::string body = file.substr(first);
    if (faults.damage_every > 0 && (index + 1) % faults.damage_every == 0 && !body.empty()) {
        body[body.size() / 2] = static_cast<char>(body[body.size() / 2] ^ 0x5a);
        std::lock_guard<std::mutex> lock(faults.mutex);
        ++faults.damaged_count;
    }
    std::string head = ranged ? itest::head_206(file, first) : itest::head_200(file.size());
    size_t end = body_end(faults, index, first, file.size());
    return {itest::send_bytes(head + body.substr(0, end - first)), itest::close_connection()};
}

constexpr const char *kUsage =
    "usage: fault-server --file FILE [--port-file FILE] [--cut-at N,N,...]\n"
    "                    [--cut-chance P --seed S] [--damage-every N]\n"
    "  --file          the file to serve, at every path\n"
    "  --port-file     write the port chosen here once listening\n"
    "  --cut-at        offsets of the file where a connection is cut, each once\n"
    "  --cut-chance    chance from 0 to 1 that a response is cut at a random point\n"
    "  --seed          seed of the random cuts\n"
    "  --damage-every  every Nth request gets the file with one byte changed\n";

int usage(const char *problem) {
    std::fprintf(stderr, "fault-server: %s\n%s", problem, kUsage);
    return 2;
}

// A whole number from text, or false.
bool whole_number(const char *text, unsigned long long &value) {
    char *end = nullptr;
    errno = 0;
    value = std::strtoull(text, &end, 10);
    return errno == 0 && end != text && *end == '\0' && text[0] != '-';
}

// What the command line asks for; the faults go straight into the server's Faults.
struct Options {
    std::string file_name;
    std::string port_file;
};

// Reads the command line with getopt_long: the command-line library would make this small
// tool of the bench the slowest file of the build that ./dev test makes for the bench. -1 when
// the server is to run, else the status to end with.
int read_options(int argc, char **argv, Options &chosen, Faults &faults) {
    const option options[] = {
        {"file", required_argument, nullptr, 'f'},
        {"port-file", required_argument, nullptr, 'p'},
        {"cut-at", required_argument, nullptr, 'c'},
        {"cut-chance", required_argument, nullptr, 'r'},
        {"seed", required_argument, nullptr, 's'},
        {"damage-every", required_argument, nullptr, 'd'},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    for (int opt; (opt = getopt_long(argc, argv, "", options, nullptr)) != -1;) {
        unsigned long long number = 0;
        switch (opt) {
        case 'f':
            chosen.file_name = optarg;
            break;
        case 'p':
            chosen.port_file = optarg;
            break;
        case 'c':
            for (char *item = std::strtok(optarg, ","); item != nullptr;
                 item = std::strtok(nullptr, ",")) {
                if (!whole_number(item, number)) {
                    return usage("--cut-at wants whole numbers");
                }
                faults.cuts.insert(static_cast<size_t>(number));
            }
            break;
        case 'r': {
            char *end = nullptr;
            faults.cut_chance = std::strtod(optarg, &end);
            if (end == optarg || *end != '\0' || !(faults.cut_chance >= 0) ||
                faults.cut_chance > 1) {
                return usage("--cut-chance wants a number from 0 to 1");
            }
            break;
        }
        case 's':
            if (!whole_number(optarg, number)) {
                return usage("--seed wants a whole number");
            }
            faults.seed = number;
            break;
        case 'd':
            if (!whole_number(optarg, number) || number > 1000000) {
                return usage("--damage-every wants a whole number");
            }
            faults.damage_every = static_cast<int>(number);
            break;
        case 'h':
            std::fputs(kUsage, stdout);
            return 0;
        default:
            return usage("unknown option");
        }
    }
    if (chosen.file_name.empty() || optind != argc) {
        return usage("--file is needed, and nothing else");
    }
    return -1;
}

bool read_whole_file(const std::string &name, std::string &bytes) {
    struct stat about {};
    if (stat(name.c_str(), &about) != 0 || !S_ISREG(about.st_mode)) {
        return false; // a folder would open, and seem endless
    }
    std::ifstream in(name, std::ios::binary);
    if (!in) {
        return false;
    }
    in.seekg(0, std::ios::end);
    bytes.assign(static_cast<size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(in);
}

// SIGTERM and SIGINT, blocked in every thread started from now on, so that only sigwait
// takes them, never a connection's thread.
sigset_t block_stop_signals() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    return stop;
}

// Serves file until SIGTERM or SIGINT; what it served.
nlohmann::json serve_until_stopped(const Options &chosen, Faults &faults, const std::string &file) {
    const sigset_t stop = block_stop_signals();
    nlohmann::json summary;
    {
        itest::FaultServer server([&](int index, const itest::FaultRequest &request) {
            return reply(faults, file, index, request);
        });
        if (!chosen.port_file.empty()) {
            std::ofstream(chosen.port_file) << server.port() << "\n";
        }
        std::printf("fault-server: serving %s (%zu bytes) on http://127.0.0.1:%d/\n",
                    chosen.file_name.c_str(), file.size(), server.port());
        std::fflush(stdout);
        int signal = 0;
        sigwait(&stop, &signal);
        summary = {{"requests", server.requests().size()},
                   {"bytes_sent", server.bytes_sent()},
                   {"offsets", server.offsets()}};
    }
    summary["cut"] = faults.cut_count;
    summary["damaged"] = faults.damaged_count;
    return summary;
}

} // namespace

int main(int argc, char **argv) {
    Options chosen;
    Faults faults;
    if (int status = read_options(argc, argv, chosen, faults); status >= 0) {
        return status;
    }
    std::string file;
    if (!read_whole_file(chosen.file_name, file)) {
        std::fprintf(stderr, "fault-server: cannot read %s\n", chosen.file_name.c_str());
        return 1;
    }
    std::printf("%s\n", serve_until_stopped(chosen, faults, file).dump().c_str());
    return 0;
}
