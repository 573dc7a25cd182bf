#include "snapshot_plan.h"

#include <fcntl.h>

#include <algorithm>
#include <map>

#include "file_fields.h"

namespace vemo {
namespace linuxhost {
namespace {

const std::size_t LARGEST_COUNT = 0xFFFF;

USHORT fitId(long id) { return id >= 0 && id <= LARGEST_ID ? USHORT(id) : 0; }

USHORT attributesOf(const ObjectStat& object, const std::string& link) {
    return USHORT((object.known ? modeAttributes(object.mode) : 0) | nameAttributes(link));
}

std::vector<PlannedThread> planThreads(const std::vector<ThreadFacts>& threads) {
    std::vector<PlannedThread> planned;
    std::size_t n = std::min(threads.size(), LARGEST_COUNT);
    for (std::size_t i = 0; i < n; ++i) {
        const ThreadFacts& t = threads[i];
        planned.push_back(PlannedThread{fitId(t.tid), ULONG(t.priority), ULONG(t.systemTicks),
                                        ULONG(t.userTicks), UCHAR(t.state)});
    }
    return planned;
}

// The SFT entry of one open file description, from its first descriptor;
// close-on-exec only when every descriptor of it has it.
PlannedFile planDescription(const SystemFacts& system, const Description& description,
                            USHORT sfn) {
    const DescriptorRef& first = description.holders.front();
    const DescriptorFacts& d = system.processes[first.process].descriptors[first.descriptor];
    unsigned flags = d.flags & ~unsigned(O_CLOEXEC);
    bool allCloseOnExec = true;
    for (const DescriptorRef& r : description.holders) {
        if (!(system.processes[r.process].descriptors[r.descriptor].flags & O_CLOEXEC))
            allCloseOnExec = false;
    }
    if (allCloseOnExec)
        flags |= O_CLOEXEC;
    PlannedSft entry{sfn, USHORT(std::min(description.holders.size(), LARGEST_COUNT)),
                     openModeWord(flags), clampedSize(d.object.size),
                     attributesOf(d.object, d.link)};
    return PlannedFile{systemName(d.link), {entry}};
}

}  // namespace

bool planSnapshot(const SystemFacts& system, const std::vector<OpenFile>& files,
                  SnapshotPlan* plan) {
    plan->processes.clear();
    plan->modules.clear();
    plan->files.clear();

    // System file numbers by process and descriptor index. Each description
    // gets a file-system record of its own, because a record is found
    // through its first SFT entry only: with one record per file, a second
    // description of the file could never be listed. Records of one file
    // stand together.
    std::vector<std::vector<USHORT>> sfnOf(system.processes.size());
    for (std::size_t p = 0; p < system.processes.size(); ++p)
        sfnOf[p].resize(system.processes[p].descriptors.size());
    ULONG sfn = 0;
    for (const OpenFile& file : files) {
        for (const Description& description : file.descriptions) {
            if (++sfn > LARGEST_SFN)
                return false;
            for (const DescriptorRef& r : description.holders)
                sfnOf[r.process][r.descriptor] = USHORT(sfn);
            plan->files.push_back(planDescription(system, description, USHORT(sfn)));
        }
    }

    // A module handle for each distinct program file; the loader's own open
    // of it comes behind the descriptors' records and is in no handle list.
    std::map<std::string, USHORT> handleOf;
    for (std::size_t p = 0; p < system.processes.size(); ++p) {
        const ProcessFacts& process = system.processes[p];
        if (process.descriptors.size() > LARGEST_COUNT)
            return false;
        USHORT hMte = 0;
        if (!process.program.empty()) {
            std::string name = systemName(process.program);
            auto found = handleOf.find(name);
            if (found != handleOf.end()) {
                hMte = found->second;
            } else {
                if (++sfn > LARGEST_SFN)
                    return false;
                hMte = USHORT(plan->modules.size() + 1);
                handleOf.emplace(name, hMte);
                plan->modules.push_back(PlannedModule{hMte, name});
                const ObjectStat& object = process.programObject;
                PlannedSft entry{USHORT(sfn), 1, loaderModeWord(), clampedSize(object.size),
                                 attributesOf(object, process.program)};
                plan->files.push_back(PlannedFile{name, {entry}});
            }
        }
        plan->processes.push_back(PlannedProcess{USHORT(process.pid), USHORT(process.ppid),
                                                 ULONG(process.session), hMte,
                                                 planThreads(process.threads),
                                                 process.descriptorsReadable, sfnOf[p]});
    }
    return true;
}

}  // namespace linuxhost
}  // namespace vemo
