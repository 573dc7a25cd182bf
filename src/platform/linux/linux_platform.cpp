#include "linux_platform.h"

#include <cerrno>
#include <new>
#include <utility>

#include "host_platform.h"
#include "open_files.h"
#include "proc_reader.h"
#include "snapshot_plan.h"

namespace vemo {
namespace linuxhost {

LinuxPlatform::LinuxPlatform(std::string procRoot, std::FILE* notes)
    : procRoot_(std::move(procRoot)), notes_(notes) {}

APIRET LinuxPlatform::readState() {
    SystemFacts system;
    if (!readSystem(procRoot_, &system))
        return ERROR_PATH_NOT_FOUND;
    if (system.idsTooLarge && notes_)
        std::fprintf(notes_, "%s: processes left out, identifiers above 65535: %u\n",
                     program_invocation_short_name, system.idsTooLarge);
    KernelDescriptionOrder order;
    std::unique_ptr<SnapshotPlan> plan(new SnapshotPlan);
    if (!planSnapshot(system, groupOpenFiles(system, order), plan.get()))
        return ERROR_TOO_MANY_OPEN_FILES;
    pending_ = std::move(plan);
    return NO_ERROR;
}

APIRET LinuxPlatform::querySysState(ULONG, ULONG, PID, TID, UCHAR* pDataBuf, ULONG cbBuf,
                                    SnapshotPlace* place) {
    if (!pending_) {
        APIRET rc = readState();
        if (rc != NO_ERROR)
            return rc;
    }
    std::uint64_t extent = snapshotExtent(*pending_);
    if (extent > cbBuf || SNAPSHOT_BASE + extent > 0xFFFFFFFFu)
        return ERROR_BUFFER_OVERFLOW;
    layOutSnapshot(*pending_, pDataBuf, SNAPSHOT_BASE);
    modules_.replace(pending_->modules);
    pending_.reset();
    *place = SnapshotPlace{SNAPSHOT_BASE, ULONG(extent)};
    return NO_ERROR;
}

APIRET LinuxPlatform::queryModuleName(HMODULE hmod, ULONG cbName, UCHAR* pch) {
    return modules_.query(hmod, cbName, pch);
}

}  // namespace linuxhost

std::unique_ptr<Platform> makeHostPlatform() {
    return std::unique_ptr<Platform>(new linuxhost::LinuxPlatform());
}

}  // namespace vemo
