// Speed of the whole filter on a batch stream beside `cat` on the same stream
// in the same run: each round runs every command once, in turn, with the
// stream file as standard input, and standard output going to /dev/null, to
// a file (rewritten by each run) or into a pipe that this program drains.
// Prints the best time of each and its speed relative to cat.
//   batch_filter_bench STREAM ROUNDS null|file:PATH|pipe NAME=COMMAND...
// A COMMAND is run by sh; `cat` and a plain read/write copy in 64 KiB reads
// (the filter's window) are always measured first.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct peer {
    std::string name;
    std::string command;  // empty: the plain read/write copy
    std::vector<double> seconds;
};

double now() {
    using clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

// Where standard output goes: "/dev/null" or a file to rewrite; empty for a
// pipe.
struct output_mode {
    std::string file;
};

// Copies the stream to `out` in reads of 64 KiB.
bool copy_plainly(const char* stream, int out) {
    static char buffer[65536];
    int in = open(stream, O_RDONLY);
    ssize_t n;
    bool ok = in >= 0 && out >= 0;
    while (ok && (n = read(in, buffer, sizeof buffer)) > 0) ok = write(out, buffer, size_t(n)) == n;
    if (in >= 0) close(in);
    return ok;
}

// Reads the pipe to its end and drops what it reads.
void drain(int pipe_end) {
    static char buffer[65536];
    while (read(pipe_end, buffer, sizeof buffer) > 0) {
    }
}

// Runs `command` (or, when it is empty, the plain copy in a child process)
// with the stream as input and output to `mode`; the seconds it took, or a
// negative value when it did not exit with 0.
double run_command(const std::string& command, const char* stream, const output_mode& mode) {
    int pipe_ends[2] = {-1, -1};
    if (mode.file.empty() && pipe(pipe_ends) != 0) return -1;
    double start = now();
    pid_t child = -1;
    if (command.empty()) {
        child = fork();
        if (child == 0) {
            int out = pipe_ends[1];
            if (mode.file.empty()) {
                close(pipe_ends[0]);
            } else {
                out = open(mode.file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            }
            _exit(copy_plainly(stream, out) ? 0 : 1);
        }
    } else {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, stream, O_RDONLY, 0);
        if (mode.file.empty()) {
            posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
            posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
            posix_spawn_file_actions_addclose(&actions, pipe_ends[1]);
        } else {
            posix_spawn_file_actions_addopen(&actions, 1, mode.file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
        const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
        if (posix_spawn(&child, "/bin/sh", &actions, nullptr, const_cast<char**>(argv), environ) != 0) child = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    if (mode.file.empty()) {
        close(pipe_ends[1]);
        if (child > 0) drain(pipe_ends[0]);
        close(pipe_ends[0]);
    }
    if (child < 0) return -1;
    int status = 0;
    waitpid(child, &status, 0);
    double seconds = now() - start;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: batch_filter_bench STREAM ROUNDS null|file:PATH|pipe NAME=COMMAND...\n");
        return 2;
    }
    const char* stream = argv[1];
    int rounds = std::max(1, std::atoi(argv[2]));
    std::string where = argv[3];
    output_mode mode;
    if (where == "null") {
        mode.file = "/dev/null";
    } else if (where.rfind("file:", 0) == 0) {
        mode.file = where.substr(5);
    } else if (where != "pipe") {
        std::fprintf(stderr, "batch_filter_bench: output %s is not null, file:PATH or pipe\n", where.c_str());
        return 2;
    }
    std::vector<peer> peers = {{"cat", "exec cat", {}}, {"read/write copy", "", {}}};
    for (int i = 4; i < argc; ++i) {
        std::string named_command = argv[i];
        size_t equals = named_command.find('=');
        if (equals == std::string::npos) {
            std::fprintf(stderr, "batch_filter_bench: %s is not NAME=COMMAND\n", argv[i]);
            return 2;
        }
        peers.push_back({named_command.substr(0, equals), "exec " + named_command.substr(equals + 1), {}});
    }
    struct stat info;
    if (stat(stream, &info) != 0) {
        std::fprintf(stderr, "batch_filter_bench: cannot read %s\n", stream);
        return 2;
    }
    // A first read puts the stream into the page cache for every peer alike.
    run_command("exec cat", stream, {"/dev/null"});
    for (int round = 0; round < rounds; ++round) {
        for (peer& p : peers) {
            double seconds = run_command(p.command, stream, mode);
            if (seconds < 0) {
                std::fprintf(stderr, "batch_filter_bench: %s failed\n", p.name.c_str());
                return 1;
            }
            p.seconds.push_back(seconds);
        }
    }
    double cat_best = *std::min_element(peers[0].seconds.begin(), peers[0].seconds.end());
    std::printf("%lld bytes, best of %d rounds, output to %s\n", static_cast<long long>(info.st_size), rounds,
                where.c_str());
    std::printf("%-28s %10s %10s %14s\n", "command", "seconds", "MB/s", "speed / cat");
    for (const peer& p : peers) {
        double best = *std::min_element(p.seconds.begin(), p.seconds.end());
        std::printf("%-28s %10.3f %10.0f %14.3f\n", p.name.c_str(), best, double(info.st_size) / best / 1e6,
                    cat_best / best);
    }
    return 0;
}
