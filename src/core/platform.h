// The services the report needs from the system it runs on. The report core
// calls nothing else, so any source of snapshots can stand behind it.
#ifndef VEMO_PLATFORM_H
#define VEMO_PLATFORM_H

#include "DosQProc.h"
#include "snapshot.h"

namespace vemo {

const APIRET NO_ERROR = 0;
const APIRET ERROR_INVALID_HANDLE = 6;
const APIRET ERROR_BUFFER_OVERFLOW = 111;

class Platform {
public:
    virtual ~Platform() = default;

    // A block of cb bytes that lives as long as the platform, or null.
    virtual UCHAR* allocate(ULONG cb) = 0;

    // Fills pDataBuf (cbBuf bytes) with a snapshot of the system. On
    // NO_ERROR, *snapshot tells where the snapshot lies: its buffer, the
    // snapshot address of the buffer's first byte and the extent it fills.
    virtual APIRET querySysState(ULONG EntityList, ULONG EntityLevel, PID pid,
                                 TID tid, UCHAR* pDataBuf, ULONG cbBuf,
                                 Snapshot* snapshot) = 0;

    // Writes the full path of module hmod, NUL-terminated, into pch (cbName
    // bytes); ERROR_INVALID_HANDLE when it cannot name the handle.
    virtual APIRET queryModuleName(HMODULE hmod, ULONG cbName, UCHAR* pch) = 0;
};

}  // namespace vemo

#endif
