// Removes the named temporary file being written when the process is told to
// stop (SIGINT, SIGTERM, SIGHUP), then stops as the signal asks. Unnamed
// temporary files need nothing: they vanish with the process.
#pragma once

// Installs the handlers (once; later calls do nothing).
void install_temporary_cleanup();

// The named temporary now being written (at most one at a time), or none.
void register_temporary(const char* path);
void forget_temporary();
