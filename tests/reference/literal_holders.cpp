/*
 * Works out, for each process of a model, which files it holds, whether each came from an ancestor
 * and from which one. The files a process is newly shown with come from literalNewHandles; a
 * listed file outside that set counts as inherited, and a second climb up the parent links finds
 * its source. Holdings outside the handle lists are merged in last, so that they can join a file
 * already found.
 */
#include "literal_holders.h"

#include <algorithm>
#include <set>

#include "literal_model.h"

namespace reference {

namespace {

using vemo::SnapshotModel;

// The first row wins when a pid occurs twice, and NONE ends a climb up the parent links.
std::uint32_t findpid(const SnapshotModel& model, std::uint32_t pid) {
    for (std::uint32_t i = 0; i < model.processes.size(); ++i)
        if (model.processes[i].pid == pid)
            return i;
    return vemo::NONE;
}

bool holds(const SnapshotModel& model, std::uint32_t process, std::uint32_t file) {
    const vemo::ModelProcess& p = model.processes[process];
    if (!p.hasList)
        return false;
    const std::uint32_t* list = model.handles.data() + p.listStart;
    return std::find(list, list + p.listLength, file) != list + p.listLength;
}

bool contains(const std::vector<std::uint32_t>& rows, std::uint32_t row) {
    return std::find(rows.begin(), rows.end(), row) != rows.end();
}

}  // namespace

std::vector<std::vector<LiteralHolding>> literalHoldings(const SnapshotModel& model) {
    std::vector<std::vector<std::uint32_t>> shown = literalNewHandles(model);
    std::vector<std::vector<LiteralHolding>> result(model.processes.size());
    for (std::uint32_t p = 0; p < model.processes.size(); ++p) {
        const vemo::ModelProcess& process = model.processes[p];
        // A process without a list gets length 0 rather than being skipped, since its other
        // holdings are still to be added.
        const std::uint32_t listLength = process.hasList ? process.listLength : 0;
        for (std::uint32_t k = 0; k < listLength; ++k) {
            std::uint32_t entry = process.listStart + k;
            std::uint32_t file = model.handles[entry];
            auto known = std::find_if(result[p].begin(), result[p].end(),
                                      [&](const LiteralHolding& h) { return h.file == file; });
            // A repeated file only gains an entry. A list 5, 8, 5 starting at entry 10 gives file
            // 5 the entries 10 and 12, and file 8 the entry 11.
            if (known != result[p].end()) {
                known->entries.push_back(entry);
                continue;
            }
            LiteralHolding holding{file, !contains(shown[p], file), vemo::NONE, {entry}};
            if (holding.inherited) {
                std::set<std::uint32_t> passed;
                for (std::uint32_t a = findpid(model, process.ppid);
                     a != vemo::NONE && passed.insert(a).second;
                     a = findpid(model, model.processes[a].ppid)) {
                    // An ancestor that merely inherited the file is passed over. If none met is
                    // shown with it, from stays NONE.
                    if (holds(model, a, file) && contains(shown[a], file)) {
                        holding.from = a;
                        break;
                    }
                }
            }
            result[p].push_back(holding);
        }
        // Never inherited, whether or not the process has a list.
        for (const vemo::ModelHolding& other : model.holdings) {
            if (other.process != p)
                continue;
            // Kind 2, for example, sets the bit with value 4.
            std::uint8_t way = std::uint8_t(1u << unsigned(other.kind));
            auto known = std::find_if(result[p].begin(), result[p].end(), [&](const LiteralHolding& h) {
                return h.file == other.file;
            });
            // A file known from the list keeps its inherited and from values.
            if (known != result[p].end())
                known->ways |= way;
            else
                result[p].push_back(LiteralHolding{other.file, false, vemo::NONE, {}, way});
        }
    }
    return result;
}

}  // namespace reference
