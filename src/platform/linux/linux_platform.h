// The live snapshot of a Linux system, read from /proc.
#ifndef VEMO_LINUX_PLATFORM_H
#define VEMO_LINUX_PLATFORM_H

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "module_names.h"
#include "platform.h"
#include "snapshot_layout.h"

namespace vemo {
namespace linuxhost {

// Snapshot address of the buffer's first byte: every address of a snapshot
// stays a 32-bit address whatever the host's pointers are.
const ULONG SNAPSHOT_BASE = 0x00010000;

// Result of a request the system holds more open file descriptions for than
// there are system file numbers.
const APIRET ERROR_TOO_MANY_OPEN_FILES = 4;
// Result of a request when the proc file system cannot be read.
const APIRET ERROR_PATH_NOT_FOUND = 3;

class LinuxPlatform : public Platform {
public:
    // notes receives the one line that says how many processes were left
    // out because their identifiers do not fit.
    explicit LinuxPlatform(std::string procRoot = "/proc", std::FILE* notes = stderr);

    // ERROR_BUFFER_OVERFLOW when the snapshot does not fit cbBuf; the state
    // then read is kept for the next request, so that growing the buffer
    // does not read the whole system again.
    APIRET querySysState(ULONG EntityList, ULONG EntityLevel, PID pid, TID tid,
                         UCHAR* pDataBuf, ULONG cbBuf, SnapshotPlace* place) override;
    APIRET queryModuleName(HMODULE hmod, ULONG cbName, UCHAR* pch) override;

private:
    APIRET readState();

    std::string procRoot_;
    std::FILE* notes_;
    std::unique_ptr<SnapshotPlan> pending_;
    ModuleNames modules_;
};

}  // namespace linuxhost
}  // namespace vemo

#endif
