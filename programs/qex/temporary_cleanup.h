// Removes the named temporary file being written when the process is told to
// stop (SIGINT, SIGTERM, SIGHUP), then stops as the signal asks. Unnamed
// temporary files need nothing: they vanish with the process.
#pragma once
#include <csignal>

// Installs the handlers (once; later calls do nothing).
void install_temporary_cleanup();

// The named temporary now being written (at most one at a time): its name in
// the folder open as `folder`, which stays open until it is forgotten.
void register_temporary(int folder, const char* name);
void forget_temporary();

// Blocks the signals above on the calling thread, keeping its mask in
// `previous`; threads started meanwhile inherit the blocked mask, so that the
// handler runs only on the thread that writes the outputs.
void block_cleanup_signals(sigset_t& previous);
void restore_signal_mask(const sigset_t& previous);
