// The parent links of a model's processes as a forest. Every process has
// at most one parent: the first process in the model's order whose pid is
// its ppid. Followed upwards, the links end at a process without parent or
// run into a loop, and every process of a loop is an ancestor of all the
// others and of itself. Taking each loop as one unit, the units form a
// forest, and the ancestors of a process are its parent's unit and the
// units above it.
#ifndef VEMO_PARENT_FOREST_H
#define VEMO_PARENT_FOREST_H

#include <cstdint>
#include <vector>

#include "row_groups.h"
#include "snapshot_model.h"

namespace vemo {

// The first process row of each pid.
class FirstProcessIndex {
public:
    explicit FirstProcessIndex(const SnapshotModel& model);
    // The first row with this pid, or NONE.
    std::uint32_t findpid(std::uint32_t pid) const;

private:
    std::vector<std::uint64_t> slots_;  // pid << 32 | row; empty is ~0
};

struct ParentForest {
    // Units 0..n-1 are the processes that are no loop's member; unit n + l
    // is loop l.
    std::uint32_t processes = 0;
    std::uint32_t loops = 0;
    std::vector<std::uint32_t> parent;  // by process: its parent's row, or NONE
    std::vector<std::uint32_t> loopOf;  // by process: its loop, or NONE
    Groups children;  // by unit: the units below it that are processes
    Groups members;   // by loop: its processes
    std::vector<std::uint32_t> roots;   // units without parent

    std::uint32_t units() const { return processes + loops; }
    std::uint32_t unitOf(std::uint32_t process) const {
        return loopOf[process] != NONE ? processes + loopOf[process] : process;
    }
};

// Only a process that is the first of its pid can be anyone's parent, so
// only such processes have a place in the forest; the others are leaves
// that hang from their parent's unit.
ParentForest buildParentForest(const SnapshotModel& model, const FirstProcessIndex& index);

}  // namespace vemo

#endif
