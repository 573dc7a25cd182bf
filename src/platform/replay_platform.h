// A platform that replays a snapshot held in memory: the buffer image as the
// system wrote it, the snapshot address of its first byte, and the answers
// of the module-name service. Serves saved snapshot images and tests.
#ifndef VEMO_REPLAY_PLATFORM_H
#define VEMO_REPLAY_PLATFORM_H

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "owned_blocks.h"
#include "platform.h"

namespace vemo {

struct ModuleAnswer {
    APIRET rc;         // what the service returns for the handle
    std::string path;  // written, with a NUL, when rc is NO_ERROR
};

inline bool operator==(const ModuleAnswer& a, const ModuleAnswer& b) {
    return a.rc == b.rc && a.path == b.path;
}

class ReplayPlatform : public Platform {
public:
    ReplayPlatform(std::vector<UCHAR> image, ULONG base,
                   std::map<USHORT, ModuleAnswer> modules);

    UCHAR* allocate(ULONG cb) override;
    // Copies the image into the buffer offered, or returns
    // ERROR_BUFFER_OVERFLOW when it does not fit.
    APIRET querySysState(ULONG EntityList, ULONG EntityLevel, PID pid, TID tid,
                         UCHAR* pDataBuf, ULONG cbBuf, Snapshot* snapshot) override;
    // The recorded answer; ERROR_INVALID_HANDLE for a handle without one.
    APIRET queryModuleName(HMODULE hmod, ULONG cbName, UCHAR* pch) override;

private:
    std::vector<UCHAR> image_;
    ULONG base_;
    std::map<USHORT, ModuleAnswer> modules_;
    OwnedBlocks blocks_;
};

}  // namespace vemo

#endif
