/*
 * Answers a snapshot request in two steps: the facts under procRoot_ become a plan, and the plan
 * is then laid out in the caller's buffer. Between the steps the plan waits in pending_, so a
 * request whose buffer is too small leaves it there for the retry. A successful layout hands the
 * plan's modules to modules_ and drops the plan, so the next request reads the system afresh.
 * Module names therefore come from the last snapshot laid out, not from one still pending.
 */
#include "linux_platform.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <new>
#include <utility>

#include "host_platform.h"
#include "open_files.h"
#include "proc_reader.h"
#include "snapshot_plan.h"
#include "worker_threads.h"

namespace vemo {
namespace linuxhost {

LinuxPlatform::LinuxPlatform(std::string procRoot, std::FILE* notes)
    : procRoot_(std::move(procRoot)), notes_(notes) {}

void LinuxPlatform::note(const std::string& text) const {
    if (notes_)
        std::fprintf(notes_, "%s: %s\n", program_invocation_short_name, text.c_str());
}

APIRET LinuxPlatform::readState() {
    SystemFacts system;
    if (!readSystem(procRoot_, &system)) {
        failure_ = "cannot read " + procRoot_ + ": " + std::strerror(errno);
        return ERROR_PATH_NOT_FOUND;
    }
    // An empty list is an error only when nothing was left out either: with idsTooLarge above 0
    // the read did find processes.
    if (system.processes.empty() && system.idsTooLarge == 0) {
        failure_ = procRoot_ + " shows no process, not even this one";
        return ERROR_INVALID_DATA;
    }
    if (system.idsTooLarge)
        note("processes left out, identifiers above 65535: " +
             std::to_string(system.idsTooLarge));
    KernelDescriptionOrder order;
    DescriptionGrouping grouping = groupDescriptions(system, order, usefulThreads());
    if (grouping.processesByFlagsAndPosition)
        note("the kernel would not compare the open files of " +
             std::to_string(grouping.processesByFlagsAndPosition) +
             " processes: their descriptors of one file with the same flags and position "
             "are taken as one");
    std::unique_ptr<SnapshotPlan> plan(new SnapshotPlan);
    LeftOut leftOut;
    planSnapshot(system, grouping, plan.get(), &leftOut);
    if (leftOut.any())
        note(leftOutNote(leftOut));
    // Set last, so that an early return above leaves pending_ null and the next request reads
    // again.
    pending_ = std::move(plan);
    return NO_ERROR;
}

APIRET LinuxPlatform::querySysState(ULONG, ULONG, PID, TID, UCHAR* pDataBuf, ULONG cbBuf,
                                    SnapshotPlace* place) {
    // describeFailure prefers this text to the result code, so what an earlier request left must
    // go first.
    failure_.clear();
    if (!pending_) {
        APIRET rc = readState();
        if (rc != NO_ERROR)
            return rc;
    }
    std::uint64_t extent = snapshotExtent(*pending_);
    // The second test keeps addresses within 32 bits whatever cbBuf is: from base 0x10000 an
    // extent of 0xFFFEFFFF still passes, 0xFFFF0000 does not.
    if (extent > cbBuf || SNAPSHOT_BASE + extent > 0xFFFFFFFFu) {
        failure_ = "the snapshot of this system needs " + std::to_string(extent) +
                   " bytes, more than the largest buffer";
        return ERROR_BUFFER_OVERFLOW;
    }
    layOutSnapshot(*pending_, pDataBuf, SNAPSHOT_BASE);
    // Must come before the reset, which frees the plan that holds these modules.
    modules_.replace(pending_->modules);
    pending_.reset();
    *place = SnapshotPlace{SNAPSHOT_BASE, ULONG(extent)};
    return NO_ERROR;
}

std::string LinuxPlatform::describeFailure(APIRET rc) const {
    if (!failure_.empty())
        return failure_;
    return Platform::describeFailure(rc);
}

APIRET LinuxPlatform::queryModuleName(HMODULE hmod, ULONG cbName, UCHAR* pch) {
    return modules_.query(hmod, cbName, pch);
}

}  // namespace linuxhost

std::unique_ptr<Platform> makeHostPlatform() {
    return std::unique_ptr<Platform>(new linuxhost::LinuxPlatform());
}

}  // namespace vemo
