#include "snapshot_plan.h"

#include <fcntl.h>

#include <algorithm>
#include <map>

#include "file_fields.h"

namespace vemo {
namespace linuxhost {
namespace {

const std::size_t LARGEST_COUNT = LARGEST_HANDLE_COUNT;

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

std::string leftOutNote(const LeftOut& leftOut) {
    return "left out past the snapshot's limits: " + std::to_string(leftOut.descriptions) +
           " open file descriptions beyond the " + std::to_string(LARGEST_SFN) +
           " numbered (" + std::to_string(leftOut.descriptorsUnnumbered) + " descriptors), " +
           std::to_string(leftOut.descriptorsBeyondList) + " descriptors beyond the " +
           std::to_string(LARGEST_HANDLE_COUNT) + " a process lists";
}

void planSnapshot(const SystemFacts& system, const DescriptionGrouping& grouping,
                  SnapshotPlan* plan, LeftOut* leftOut) {
    plan->processes.clear();
    plan->modules.clear();
    plan->files.clear();
    *leftOut = LeftOut();

    // The description of each descriptor, by process and descriptor index.
    const std::vector<Description>& descriptions = grouping.descriptions;
    std::vector<std::vector<std::size_t>> descriptionOf(system.processes.size());
    for (std::size_t p = 0; p < system.processes.size(); ++p)
        descriptionOf[p].resize(system.processes[p].descriptors.size());
    for (std::size_t i = 0; i < descriptions.size(); ++i) {
        for (const DescriptorRef& r : descriptions[i].holders)
            descriptionOf[r.process][r.descriptor] = i;
    }

    // Each description gets a file-system record of its own, because a
    // record is found through its first SFT entry only: with one record per
    // file, a second description of the file could never be listed. The
    // first processes keep their lists whole when the numbers run out.
    std::vector<USHORT> sfnOf(descriptions.size(), 0);
    ULONG sfn = 0;
    for (std::size_t p = 0; p < system.processes.size(); ++p) {
        const ProcessFacts& process = system.processes[p];
        std::size_t listed = std::min(process.descriptors.size(), LARGEST_HANDLE_COUNT);
        leftOut->descriptorsBeyondList += unsigned(process.descriptors.size() - listed);
        std::vector<USHORT> handles;
        handles.reserve(listed);
        for (std::size_t d = 0; d < listed; ++d) {
            std::size_t description = descriptionOf[p][d];
            if (sfnOf[description] == 0 && sfn < LARGEST_SFN) {
                sfnOf[description] = USHORT(++sfn);
                plan->files.push_back(
                    planDescription(system, descriptions[description], USHORT(sfn)));
            }
            if (sfnOf[description] == 0)
                ++leftOut->descriptorsUnnumbered;
            else
                handles.push_back(sfnOf[description]);
        }
        plan->processes.push_back(PlannedProcess{USHORT(process.pid), USHORT(process.ppid),
                                                 ULONG(process.session), 0,
                                                 planThreads(process.threads),
                                                 process.descriptorsReadable, std::move(handles)});
    }
    leftOut->descriptions = unsigned(std::count(sfnOf.begin(), sfnOf.end(), USHORT(0)));

    // A module handle for each distinct program file; the loader's own open
    // of it comes behind the descriptors' records, is in no handle list, and
    // has no record once the numbers have run out.
    std::map<std::string, USHORT> handleOf;
    for (std::size_t p = 0; p < system.processes.size(); ++p) {
        const ProcessFacts& process = system.processes[p];
        if (process.program.empty())
            continue;
        std::string name = systemName(process.program);
        auto found = handleOf.find(name);
        if (found != handleOf.end()) {
            plan->processes[p].hMte = found->second;
            continue;
        }
        USHORT hMte = USHORT(plan->modules.size() + 1);
        handleOf.emplace(name, hMte);
        plan->processes[p].hMte = hMte;
        if (sfn < LARGEST_SFN) {
            const ObjectStat& object = process.programObject;
            PlannedSft entry{USHORT(++sfn), 1, loaderModeWord(), clampedSize(object.size),
                             attributesOf(object, process.program)};
            plan->files.push_back(PlannedFile{name, {entry}});
        }
        plan->modules.push_back(PlannedModule{hMte, std::move(name)});
    }
}

}  // namespace linuxhost
}  // namespace vemo
