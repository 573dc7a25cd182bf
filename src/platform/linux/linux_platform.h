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

// Result of a request when the proc file system cannot be read.
const APIRET ERROR_PATH_NOT_FOUND = 3;
// Result of a request when the proc file system shows no process at all.
const APIRET ERROR_INVALID_DATA = 13;

class LinuxPlatform : public Platform {
public:
    // notes receives a line for each thing a snapshot could not show as it
    // is: processes whose identifiers do not fit, descriptors past the
    // layout's limits, processes grouped by flags and position.
    explicit LinuxPlatform(std::string procRoot = "/proc", std::FILE* notes = stderr);

    // ERROR_BUFFER_OVERFLOW when the snapshot does not fit cbBuf; the state
    // then read is kept for the next request, so that growing the buffer
    // does not read the whole system again.
    APIRET querySysState(ULONG EntityList, ULONG EntityLevel, PID pid, TID tid,
                         UCHAR* pDataBuf, ULONG cbBuf, SnapshotPlace* place) override;
    APIRET queryModuleName(HMODULE hmod, ULONG cbName, UCHAR* pch) override;
    std::string describeFailure(APIRET rc) const override;

private:
    APIRET readState();
    void note(const std::string& text) const;

    std::string procRoot_;
    std::FILE* notes_;
    std::unique_ptr<SnapshotPlan> pending_;
    std::string failure_;  // why the last request failed
    ModuleNames modules_;
};

}  // namespace linuxhost
}  // namespace vemo

#endif
