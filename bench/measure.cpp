// bench-measure: runs one program for the bench and writes what it cost. The bench starts
// every program of both sides through it, so each is started the same way, from a process
// this small: a program's peak memory counts the memory of the process that started it up
// to its exec, and the bench's Python holds whole modules.
//
//   bench-measure REPORT PROGRAM [ARGUMENT...]
//
// REPORT gets one line, "WALL_US USER_US SYSTEM_US MAX_RSS_KIB": the wall time from the
// start to the end of the program, its user and system CPU time from its own rusage, and its
// peak resident memory. The exit status is the program's (128 + the signal that ended it).
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

extern char **environ;

namespace {

long long microseconds(const timeval &t) {
    return t.tv_sec * 1000000LL + t.tv_usec;
}

long long microseconds(const timespec &t) {
    return t.tv_sec * 1000000LL + t.tv_nsec / 1000;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fputs("usage: bench-measure REPORT PROGRAM [ARGUMENT...]\n", stderr);
        return 2;
    }
    timespec start{};
    timespec end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, argv[2], nullptr, nullptr, argv + 2, environ);
    if (spawned != 0) {
        std::fprintf(stderr, "bench-measure: cannot start %s: %s\n", argv[2],
                     std::strerror(spawned));
        return 127;
    }
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            std::perror("bench-measure: wait4");
            return 127;
        }
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    std::FILE *report = std::fopen(argv[1], "w");
    bool written =
        report != nullptr &&
        std::fprintf(report, "%lld %lld %lld %ld\n", microseconds(end) - microseconds(start),
                     microseconds(usage.ru_utime), microseconds(usage.ru_stime),
                     usage.ru_maxrss) > 0;
    if (report != nullptr && std::fclose(report) != 0) {
        written = false;
    }
    if (!written) {
        std::fprintf(stderr, "bench-measure: cannot write %s\n", argv[1]);
        return 127;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
