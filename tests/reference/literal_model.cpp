/*
 * Finds the files each process is newly shown with, by comparing file rows directly and keeping no
 * index. A file is dropped if it stands earlier in the same list or in the list of any ancestor
 * reached through the parent pids.
 */
#include "literal_model.h"

#include <algorithm>
#include <set>

namespace reference {

namespace {

using vemo::ModelProcess;
using vemo::SnapshotModel;

// With duplicate pids the first row is taken as the parent.
std::uint32_t findpid(const SnapshotModel& model, std::uint32_t pid) {
    for (std::uint32_t i = 0; i < model.processes.size(); ++i)
        if (model.processes[i].pid == pid)
            return i;
    return vemo::NONE;
}

bool holds(const SnapshotModel& model, const ModelProcess& process, std::uint32_t file) {
    if (!process.hasList)
        return false;
    const std::uint32_t* list = model.handles.data() + process.listStart;
    return std::find(list, list + process.listLength, file) != list + process.listLength;
}

}  // namespace

std::vector<std::vector<std::uint32_t>> literalNewHandles(const SnapshotModel& model) {
    std::vector<std::vector<std::uint32_t>> result(model.processes.size());
    for (std::uint32_t p = 0; p < model.processes.size(); ++p) {
        const ModelProcess& process = model.processes[p];
        if (!process.hasList)
            continue;
        const std::uint32_t* list = model.handles.data() + process.listStart;
        for (std::uint32_t k = 0; k < process.listLength; ++k) {
            std::uint32_t file = list[k];
            // Only the k entries before this one are searched, so the first of several equal
            // entries is kept.
            if (std::find(list, list + k, file) != list + k)
                continue;
            bool inherited = false;
            std::set<std::uint32_t> passed;
            // The process itself is not in passed at the start. One that is its own parent
            // therefore meets its own list here and is shown with nothing.
            for (std::uint32_t a = findpid(model, process.ppid);
                 a != vemo::NONE && passed.insert(a).second;
                 a = findpid(model, model.processes[a].ppid)) {
                if (holds(model, model.processes[a], file)) {
                    inherited = true;
                    break;
                }
            }
            if (!inherited)
                result[p].push_back(file);
        }
    }
    return result;
}

}  // namespace reference
