// The filter's confinement: once its input and output are open, unqex needs
// nothing from the system but reading its input, writing its output (and
// stderr, for a fatal message), managing memory, waking and waiting for the
// threads it started before, and exiting. The confinement holds for every
// thread of the process.
#pragma once
#include "unqex/driver.h"

// Installs a seccomp filter that kills the process at any other system call.
// False when this build has no confinement (QEX_CONFINE off) or the kernel
// refused the filter; the filter then runs unconfined.
bool confine_filter(const filter_files& files);
