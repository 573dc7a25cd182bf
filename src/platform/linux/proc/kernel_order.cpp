/*
 * Asks kcmp(2) to order two tasks' descriptors or their whole descriptor tables, and turns both
 * replies into a Comparison through one mapping.
 */
#include "kernel_order.h"

#include <linux/kcmp.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace vemo {
namespace linuxhost {
namespace {

Comparison answer(long rc) {
    switch (rc) {
    case 0: return Comparison::Same;
    case 1: return Comparison::Before;
    case 2: return Comparison::After;
    // A failed syscall returns -1 and leaves its reason in errno: EPERM, for example, becomes
    // Refused.
    default: return errno == ESRCH || errno == EBADF ? Comparison::Gone : Comparison::Refused;
    }
}

}  // namespace

Comparison KernelDescriptionOrder::compare(long taskA, int fdA, long taskB, int fdB) {
    return answer(syscall(SYS_kcmp, pid_t(taskA), pid_t(taskB), KCMP_FILE,
                          static_cast<unsigned long>(fdA), static_cast<unsigned long>(fdB)));
}

Comparison KernelTableOrder::compare(long taskA, long taskB) {
    // KCMP_FILES compares whole tables and ignores the last two arguments, hence the zeros.
    return answer(syscall(SYS_kcmp, pid_t(taskA), pid_t(taskB), KCMP_FILES, 0ul, 0ul));
}

}  // namespace linuxhost
}  // namespace vemo
