/*
 * Tallies the handles of each selected process that has a list: the recorded count when nothing
 * narrows the question, otherwise a test of each entry in the process's slice of the shared handle
 * array.
 */
#include "open_counts.h"

#include <vector>

namespace vemo {

OpenCounts openCounts(const SnapshotModel& model, const Question& question) {
    OpenCounts counts;
    ProcessSelection selection = selectProcesses(model, question);
    const bool whole = question.files.empty() && !question.descriptors.active;
    // Stays empty when no file is asked about, which the loop below takes as letting every file
    // pass.
    std::vector<bool> asked;
    if (!question.files.empty()) {
        asked.assign(model.files.size(), false);
        for (const FileQuestion& file : question.files)
            for (std::uint32_t row : matchingFiles(model, file, question.sameSystem))
                asked[row] = true;
    }
    // Without one descriptor number per handle, indexing descriptors by e would not hold, so the
    // descriptor test is dropped.
    const bool numbered = model.descriptors.size() == model.handles.size();
    for (std::uint32_t row : selection.rows) {
        const ModelProcess& process = model.processes[row];
        if (!process.hasList)
            continue;
        std::uint32_t count = process.handleCount;
        if (!whole) {
            count = 0;
            for (std::uint32_t e = process.listStart; e < process.listStart + process.listLength; ++e)
                if ((asked.empty() || asked[model.handles[e]]) &&
                    (!numbered || question.descriptors.keepsDescriptor(model.descriptors[e])))
                    ++count;
        }
        counts.emplace(processIdentity(model, row), count);
    }
    return counts;
}

}  // namespace vemo
