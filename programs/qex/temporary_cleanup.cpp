#include "qex/temporary_cleanup.h"

#include <climits>
#include <csignal>
#include <pthread.h>
#include <cstring>
#include <unistd.h>

namespace {

// Read by the signal handler: written only while the signals are blocked.
char pending_path[PATH_MAX];
bool installed = false;

constexpr int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP};

void remove_and_stop(int signal_number) {
    if (pending_path[0]) ::unlink(pending_path);
    pending_path[0] = 0;
    std::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

// Runs `change` with the cleanup signals blocked, so the handler never sees
// half a path.
template <typename F>
void with_signals_blocked(F change) {
    sigset_t previous;
    block_cleanup_signals(previous);
    change();
    restore_signal_mask(previous);
}

}  // namespace

void block_cleanup_signals(sigset_t& previous) {
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int s : cleanup_signals) sigaddset(&blocked, s);
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);
}

void restore_signal_mask(const sigset_t& previous) { pthread_sigmask(SIG_SETMASK, &previous, nullptr); }

void install_temporary_cleanup() {
    if (installed) return;
    installed = true;
    for (int s : cleanup_signals) {
        struct sigaction current;
        sigaction(s, nullptr, &current);
        if (current.sa_handler == SIG_IGN) continue;  // e.g. SIGHUP under nohup
        struct sigaction action = {};
        action.sa_handler = remove_and_stop;
        sigemptyset(&action.sa_mask);
        for (int other : cleanup_signals) sigaddset(&action.sa_mask, other);
        sigaction(s, &action, nullptr);
    }
}

void register_temporary(const char* path) {
    with_signals_blocked([&] {
        size_t length = std::strlen(path);
        if (length >= sizeof pending_path) length = sizeof pending_path - 1;
        std::memcpy(pending_path, path, length);
        pending_path[length] = 0;
    });
}

void forget_temporary() {
    with_signals_blocked([] { pending_path[0] = 0; });
}
