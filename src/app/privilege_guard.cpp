#include "privilege_guard.h"

#include <unistd.h>
#ifdef __linux__
#include <sys/auxv.h>
#include <sys/syscall.h>
#endif

#include <cstdint>
#include <cstdio>

namespace vemo {

#ifdef __linux__
namespace {

// Whether this process holds any capability, effective or permitted, asked
// of the kernel itself (capget), as nothing is to be read before the
// refusal.
bool holdsCapabilities() {
    struct {
        std::uint32_t version;
        int pid;
    } header = {0x20080522u, 0};  // _LINUX_CAPABILITY_VERSION_3
    struct {
        std::uint32_t effective, permitted, inheritable;
    } sets[2] = {};
    return syscall(SYS_capget, &header, sets) == 0 &&
           (sets[0].effective || sets[1].effective || sets[0].permitted || sets[1].permitted);
}

}  // namespace
#endif

void refuseGainedPrivileges(const char* program) {
#ifdef __linux__
    // The kernel sets AT_SECURE for these starts: a set-id program, one
    // whose file capabilities gave it what its user lacked, or one a
    // security module moved to a domain of more rights.
    if (getauxval(AT_SECURE) == 0)
        return;
    const char* how = getuid() != geteuid()   ? "set-user-ID"
                      : getgid() != getegid() ? "set-group-ID"
                      : holdsCapabilities()   ? "file capabilities"
                                              : "a security module's domain";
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
