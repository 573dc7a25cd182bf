// A platform that replays a snapshot held in memory: the buffer image as the
// system wrote it, the snapshot address of its first byte, and the answers
// of the module-name service. Serves saved snapshot images and tests.
#ifndef VEMO_REPLAY_PLATFORM_H
#define VEMO_REPLAY_PLATFORM_H

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "module_answer.h"
#include "os2_kernel_services.h"

namespace vemo {

class ReplayPlatform : public Os2KernelServices {
public:
    // With once set, the image is released as soon as it has been copied
    // out: a replay of a file needs it only once, and a large image should
    // not stand in memory twice while the report runs.
    ReplayPlatform(std::vector<UCHAR> image, ULONG base,
                   std::map<USHORT, ModuleAnswer> modules, bool once = false);

    // Copies the image into the buffer offered, or returns
    // ERROR_BUFFER_OVERFLOW when it does not fit.
    APIRET querySysState(ULONG EntityList, ULONG EntityLevel, PID pid, TID tid,
                         UCHAR* pDataBuf, ULONG cbBuf, SnapshotPlace* place) override;
    // The recorded answer; ERROR_INVALID_HANDLE for a handle without one.
    APIRET queryModuleName(HMODULE hmod, ULONG cbName, UCHAR* pch) override;

private:
    std::vector<UCHAR> image_;
    ULONG base_;
    bool once_;
    std::map<USHORT, ModuleAnswer> modules_;
};

}  // namespace vemo

#endif
