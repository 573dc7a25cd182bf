#include "os2_platform.h"

#include <cstdint>

#include "kernel_services.h"

namespace vemo {

// The kernel writes the linear addresses of this process into the snapshot,
// so a buffer's address is itself a snapshot address.
static_assert(sizeof(std::uintptr_t) == sizeof(QSADDR),
              "the OS/2 platform needs 32-bit addresses");

APIRET Os2Platform::querySysState(ULONG EntityList, ULONG EntityLevel, PID pid, TID tid,
                                  UCHAR* pDataBuf, ULONG cbBuf, SnapshotPlace* place) {
    APIRET rc = os2::querySysState(EntityList, EntityLevel, pid, tid, pDataBuf, cbBuf);
    if (rc == NO_ERROR)
        *place = SnapshotPlace{QSADDR(reinterpret_cast<std::uintptr_t>(pDataBuf)), cbBuf};
    return rc;
}

APIRET Os2Platform::queryModuleName(HMODULE hmod, ULONG cbName, UCHAR* pch) {
    return os2::queryModuleName(hmod, cbName, pch);
}

}  // namespace vemo
