// OS/2's kernel services that a snapshot is taken through. The layout calls
// nothing else, so a replayed image can stand behind them as well as the
// live kernel.
#ifndef VEMO_LAYOUT_OS2_KERNEL_SERVICES_H
#define VEMO_LAYOUT_OS2_KERNEL_SERVICES_H

#include <string>

#include "DosQProc.h"

namespace vemo {

const APIRET NO_ERROR = 0;
const APIRET ERROR_INVALID_HANDLE = 6;
const APIRET ERROR_BUFFER_OVERFLOW = 111;

// Where a snapshot lies in the buffer it was written to.
struct SnapshotPlace {
    ULONG base;    // snapshot address of the buffer's first byte
    ULONG extent;  // number of bytes from there that hold the snapshot
};

class Os2KernelServices {
public:
    virtual ~Os2KernelServices() = default;

    // Fills pDataBuf (cbBuf bytes, owned by the caller) with a snapshot of
    // the system and on NO_ERROR says in *place where it lies.
    // ERROR_BUFFER_OVERFLOW when the snapshot needs a larger buffer.
    virtual APIRET querySysState(ULONG EntityList, ULONG EntityLevel, PID pid,
                                 TID tid, UCHAR* pDataBuf, ULONG cbBuf,
                                 SnapshotPlace* place) = 0;

    // Writes the full path of module hmod, NUL-terminated, into pch (cbName
    // bytes); ERROR_INVALID_HANDLE when it cannot name the handle.
    virtual APIRET queryModuleName(HMODULE hmod, ULONG cbName, UCHAR* pch) = 0;

    // Why the last request failed with rc, as a sentence for the user.
    virtual std::string describeFailure(APIRET rc) const;
};

}  // namespace vemo

#endif
