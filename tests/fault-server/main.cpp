// fault-server: the integration tests' fault server as a program of its own, for the
// benchmarks. It serves one file on a free port of 127.0.0.1 (Range answered with 206, a
// range at or past the end with 416), and misbehaves as told: cuts at given offsets of the
// file, cuts at random points with a fixed seed, a damaged copy to every Nth request. On
// SIGTERM or SIGINT it prints what it served as one JSON object and ends.
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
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

} // namespace

int main(int argc, char **argv) {
    std::string file_name;
    std::string port_file;
    std::vector<size_t> cuts;
    Faults faults;
    CLI::App cli{"fault-server: one file on 127.0.0.1, served with the faults asked for"};
    cli.add_option("--file", file_name, "the file to serve, at every path")->required();
    cli.add_option("--port-file", port_file, "write the port chosen here once listening");
    cli.add_option("--cut-at", cuts, "file offsets where a connection is cut, each once")
        ->delimiter(',');
    cli.add_option("--cut-chance", faults.cut_chance,
                   "chance from 0 to 1 that a response is cut at a random point")
        ->check(CLI::Range(0.0, 1.0));
    cli.add_option("--seed", faults.seed, "seed of the random cuts");
    cli.add_option("--damage-every", faults.damage_every,
                   "every Nth request gets the file with one byte changed")
        ->check(CLI::NonNegativeNumber);
    CLI11_PARSE(cli, argc, argv);
    faults.cuts.insert(cuts.begin(), cuts.end());

    std::ifstream in(file_name, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "fault-server: cannot read %s\n", file_name.c_str());
        return 1;
    }
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    // The signals are taken by sigwait below, never by a connection's thread.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    nlohmann::json summary;
    {
        itest::FaultServer server([&](int index, const itest::FaultRequest &request) {
            return reply(faults, file, index, request);
        });
        if (!port_file.empty()) {
            std::ofstream(port_file) << server.port() << "\n";
        }
        std::printf("fault-server: serving %s (%zu bytes) on http://127.0.0.1:%d/\n",
                    file_name.c_str(), file.size(), server.port());
        std::fflush(stdout);
        int signal = 0;
        sigwait(&stop, &signal);
        summary = {{"requests", server.requests().size()},
                   {"bytes_sent", server.bytes_sent()},
                   {"offsets", server.offsets()}};
    }
    summary["cut"] = faults.cut_count;
    summary["damaged"] = faults.damaged_count;
    std::cout << summary.dump() << std::endl;
    return 0;
}
