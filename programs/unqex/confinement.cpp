#include "unqex/confinement.h"

#if QEX_CONFINE
#include <seccomp.h>
#include <sys/mman.h>
#include <unistd.h>

#include "unqex/context_switch.h"

bool confine_filter(const filter_files& files) {
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_KILL_PROCESS);
    if (!filter) return false;
    auto allow = [&](int call) { return seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0) == 0; };
    auto allow_on = [&](int call, int descriptor) {
        return seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 1,
                                SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(descriptor), 0)) == 0;
    };
    // Memory may be mapped and protected, but never made executable.
    auto allow_without_exec = [&](int call) {
        return seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 1, SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0)) == 0;
    };
    bool ok = allow_on(SCMP_SYS(read), files.input) && allow_on(SCMP_SYS(write), files.output) &&
              allow_on(SCMP_SYS(write), STDERR_FILENO) &&
              // glibc's allocator
              allow(SCMP_SYS(brk)) && allow_without_exec(SCMP_SYS(mmap)) && allow(SCMP_SYS(munmap)) &&
              allow(SCMP_SYS(mremap)) && allow(SCMP_SYS(madvise)) && allow_without_exec(SCMP_SYS(mprotect)) &&
              allow(SCMP_SYS(exit)) && allow(SCMP_SYS(exit_group)) &&
              // the converter's helper threads, started before: waking and
              // waiting, and the signal mask a thread sets as it ends (also
              // every ucontext switch of the portable build), on every
              // thread of the process
              allow(SCMP_SYS(futex)) && allow(SCMP_SYS(sched_yield)) && allow(SCMP_SYS(rt_sigprocmask)) &&
              seccomp_attr_set(filter, SCMP_FLTATR_CTL_TSYNC, 1) == 0;
    ok = ok && seccomp_load(filter) == 0;
    seccomp_release(filter);
    return ok;
}

#else

bool confine_filter(const filter_files&) { return false; }

#endif
