#include "privilege_guard.h"

#include <unistd.h>
#ifdef __linux__
#include <sys/auxv.h>
#endif

#include <cstdio>

namespace vemo {

void refuseGainedPrivileges(const char* program) {
#ifdef __linux__
    // The kernel sets AT_SECURE for exactly these starts: a set-id program,
    // or one whose file capabilities gave it what its user lacked.
    if (getauxval(AT_SECURE) == 0)
        return;
    const char* how = getuid() != geteuid()   ? "set-user-ID"
                      : getgid() != getegid() ? "set-group-ID"
                                              : "file capabilities";
    std::fprintf(stderr,
                 "%s: refusing to run with rights its user was not given (%s): it would show "
                 "other users' files; run it as root instead, for example with sudo\n",
                 program, how);
    std::fflush(stderr);
    _exit(1);
#else
    (void)program;
#endif
}

}  // namespace vemo
