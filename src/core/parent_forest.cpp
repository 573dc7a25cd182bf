/*
 * Resolves each ppid to a process row and turns the links into a forest in which a loop counts as
 * one unit. A hash table from pid to first row answers the parent lookups and also shows which
 * rows repeat the pid of an earlier one. Loops are numbered before any row is placed, because a
 * child is filed under its parent's unit, and that unit depends on the parent's loop.
 */
#include "parent_forest.h"

#include <utility>

namespace vemo {

namespace {

// Cannot equal a stored entry: its low half would have to be row 0xFFFFFFFF, and rows stay below
// the process count.
const std::uint64_t EMPTY_SLOT = ~std::uint64_t(0);

// mask must be a power of two minus one. With 16 slots, pid 0 starts at slot 0 and pid 1 at slot
// 4.
std::size_t slotOf(std::uint32_t pid, std::size_t mask) {
    return std::size_t((std::uint64_t(pid) * 0x9E3779B97F4A7C15ull) >> 20) & mask;
}

// Loops of parent links, found by following each first-of-its-pid process
// upwards until the path meets itself or ground already covered.
std::uint32_t findLoops(const SnapshotModel& model, const FirstProcessIndex& index,
                        const std::vector<std::uint32_t>& parent,
                        std::vector<std::uint32_t>* loopOf) {
    const std::uint32_t n = std::uint32_t(model.processes.size());
    std::uint32_t loops = 0;
    std::vector<unsigned char> state(n, 0);  // 0 not seen, 1 on this path, 2 done
    std::vector<std::uint32_t> path;
    for (std::uint32_t j = 0; j < n; ++j) {
        // A later row with a repeated pid is nobody's parent, so it cannot lie on a loop.
        if (state[j] || index.findpid(model.processes[j].pid) != j)
            continue;
        path.clear();
        std::uint32_t v = j;
        while (v != NONE && state[v] == 0) {
            state[v] = 1;
            path.push_back(v);
            v = parent[v];
        }
        // Meeting the current path again closes a new loop, made of the rows from the path's end
        // back to v. With links 0 to 1, 1 to 2 and 2 to 1, rows 2 and 1 are marked and row 0 stays
        // outside.
        if (v != NONE && state[v] == 1) {
            for (auto k = path.rbegin(); k != path.rend(); ++k) {
                (*loopOf)[*k] = loops;
                if (*k == v)
                    break;
            }
            ++loops;
        }
        // Later paths stop at these rows, so no loop is numbered twice and no row is walked twice.
        for (std::uint32_t u : path)
            state[u] = 2;
    }
    return loops;
}

}  // namespace

FirstProcessIndex::FirstProcessIndex(const SnapshotModel& model) {
    std::size_t capacity = 16;
    // At most half the slots fill, so a probe for an absent pid ends at an empty slot. Nine
    // processes get 32 slots.
    while (capacity < 2 * model.processes.size())
        capacity *= 2;
    slots_.assign(capacity, EMPTY_SLOT);
    std::size_t mask = capacity - 1;
    for (std::uint32_t row = 0; row < model.processes.size(); ++row) {
        std::uint32_t pid = model.processes[row].pid;
        for (std::size_t i = slotOf(pid, mask);; i = (i + 1) & mask) {
            if (slots_[i] == EMPTY_SLOT) {
                slots_[i] = std::uint64_t(pid) << 32 | row;
                break;
            }
            if (std::uint32_t(slots_[i] >> 32) == pid)
                break;  // an earlier row has it
        }
    }
}

std::uint32_t FirstProcessIndex::findpid(std::uint32_t pid) const {
    std::size_t mask = slots_.size() - 1;
    for (std::size_t i = slotOf(pid, mask);; i = (i + 1) & mask) {
        if (slots_[i] == EMPTY_SLOT)
            return NONE;
        if (std::uint32_t(slots_[i] >> 32) == pid)
            return std::uint32_t(slots_[i]);
    }
}

ParentForest buildParentForest(const SnapshotModel& model, const FirstProcessIndex& index) {
    ParentForest forest;
    const std::uint32_t n = std::uint32_t(model.processes.size());
    forest.processes = n;
    forest.parent.resize(n);
    for (std::uint32_t i = 0; i < n; ++i)
        forest.parent[i] = index.findpid(model.processes[i].ppid);
    forest.loopOf.assign(n, NONE);
    forest.loops = findLoops(model, index, forest.parent, &forest.loopOf);

    std::vector<std::pair<std::uint32_t, std::uint32_t>> childOf, memberOf;
    childOf.reserve(n);
    for (std::uint32_t j = 0; j < n; ++j) {
        if (forest.loopOf[j] != NONE) {
            memberOf.emplace_back(forest.loopOf[j], j);
        } else if (index.findpid(model.processes[j].pid) == j) {
            if (forest.parent[j] == NONE)
                forest.roots.push_back(j);
            else
                childOf.emplace_back(forest.unitOf(forest.parent[j]), j);
        }
    }
    // Each member's only parent is another member or itself, so a loop has no unit above it.
    for (std::uint32_t l = 0; l < forest.loops; ++l)
        forest.roots.push_back(n + l);
    forest.children = Groups(forest.units(), childOf);
    forest.members = Groups(forest.loops, memberOf);
    return forest;
}

}  // namespace vemo
