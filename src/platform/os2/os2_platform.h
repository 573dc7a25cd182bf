// The platform of OS/2: the kernel's own snapshot and module-name services.
#ifndef VEMO_OS2_PLATFORM_H
#define VEMO_OS2_PLATFORM_H

#include "os2_kernel_services.h"

namespace vemo {

class Os2Platform : public Os2KernelServices {
public:
    // The kernel's snapshot, read where it wrote it: the snapshot's base is
    // the buffer's own address and its extent the whole buffer.
    APIRET querySysState(ULONG EntityList, ULONG EntityLevel, PID pid, TID tid,
                         UCHAR* pDataBuf, ULONG cbBuf, SnapshotPlace* place) override;
    APIRET queryModuleName(HMODULE hmod, ULONG cbName, UCHAR* pch) override;
};

}  // namespace vemo

#endif
