/*
 * Removes one registered temporary file when SIGINT, SIGTERM or SIGHUP arrives, then lets the
 * signal end the process. install_temporary_cleanup sets the handler, register_temporary fills the
 * single pending slot that the handler reads, and forget_temporary empties it.
 */
#include "qex/temporary_cleanup.h"

#include <climits>
#include <csignal>
#include <pthread.h>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Read by the signal handler: written only while the signals are blocked.
int pending_folder = -1;
// An empty name means that nothing is pending.
char pending_name[NAME_MAX + 1];
bool installed = false;

constexpr int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP};

void remove_and_stop(int signal_number) {
    if (pending_name[0]) ::unlinkat(pending_folder, pending_name, 0);
    pending_name[0] = 0;
    // With the default action back, the raised signal ends the process as if it had not been
    // caught. It is blocked while the handler runs, so it takes effect on return.
    std::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

// Runs `change` with the cleanup signals blocked, so the handler never sees
// half a name.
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
        // Keeps a second cleanup signal from interrupting the handler during the removal.
        for (int other : cleanup_signals) sigaddset(&action.sa_mask, other);
        sigaction(s, &action, nullptr);
    }
}

// A new name replaces the previous one, which the handler then no longer removes. folder is stored
// as a bare descriptor, so it must stay open until forget_temporary.
void register_temporary(int folder, const char* name) {
    with_signals_blocked([&] {
        size_t length = std::strlen(name);
        if (length >= sizeof pending_name) length = sizeof pending_name - 1;
        std::memcpy(pending_name, name, length);
        pending_name[length] = 0;
        pending_folder = folder;
    });
}

void forget_temporary() {
    with_signals_blocked([] { pending_name[0] = 0; });
}
