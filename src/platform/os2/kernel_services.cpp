// The kernel's entry points (DOSCALLS ordinals 368 and 320), in the system
// calling convention; the import library that the toolchain links by default
// resolves the names. Built only for OS/2.
#include "kernel_services.h"

extern "C" {
vemo::APIRET _System DosQuerySysState(vemo::ULONG EntityList, vemo::ULONG EntityLevel,
                                      vemo::ULONG pid, vemo::ULONG tid, void* pDataBuf,
                                      vemo::ULONG cbBuf);
vemo::APIRET _System DosQueryModuleName(vemo::ULONG hmod, vemo::ULONG cbName, char* pch);
}

namespace vemo {
namespace os2 {

APIRET querySysState(ULONG EntityList, ULONG EntityLevel, PID pid, TID tid,
                     UCHAR* pDataBuf, ULONG cbBuf) {
    return DosQuerySysState(EntityList, EntityLevel, pid, tid, pDataBuf, cbBuf);
}

APIRET queryModuleName(HMODULE hmod, ULONG cbName, UCHAR* pch) {
    return DosQueryModuleName(hmod, cbName, reinterpret_cast<char*>(pch));
}

}  // namespace os2
}  // namespace vemo
