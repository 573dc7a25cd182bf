// The two kernel services the OS/2 platform calls. On OS/2,
// kernel_services.cpp hands them to the kernel; elsewhere a test stands in
// for the kernel, so the platform itself is built and run on any 32-bit host.
#ifndef VEMO_OS2_KERNEL_SERVICES_H
#define VEMO_OS2_KERNEL_SERVICES_H

#include "DosQProc.h"

namespace vemo {
namespace os2 {

// Fills pDataBuf (cbBuf bytes) with a snapshot of the system whose
// addresses are linear addresses of this process.
APIRET querySysState(ULONG EntityList, ULONG EntityLevel, PID pid, TID tid,
                     UCHAR* pDataBuf, ULONG cbBuf);

// Writes the full path of module hmod, NUL-terminated, into pch (cbName
// bytes).
APIRET queryModuleName(HMODULE hmod, ULONG cbName, UCHAR* pch);

}  // namespace os2
}  // namespace vemo

#endif
