// What changed between two snapshots of one system: the processes that
// started and ended, and what each process opened and closed in its own
// right. A process is its pid and start time (without start times: its
// pid, parent and name); a holding is its process, its descriptor number
// (or cwd, rtd, txt, mem) and its object.
#ifndef VEMO_CHANGES_H
#define VEMO_CHANGES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "snapshot_model.h"

namespace vemo {

enum class ChangeKind : std::uint8_t { Started, Ended, Opened, Closed };

struct Change {
    ChangeKind kind = ChangeKind::Started;
    // Rows of the earlier model for Ended and Closed, else of the later.
    std::uint32_t process = 0;
    std::uint32_t file = NONE;  // file row of an opened or closed holding
    // Its descriptor number; NONE for a holding besides descriptors (way),
    // or where the system numbers none.
    std::uint32_t fd = NONE;
    bool byWay = false;
    HoldingKind way = HoldingKind::Cwd;
    bool earlier() const { return kind == ChangeKind::Ended || kind == ChangeKind::Closed; }
};

// Whether two snapshots were taken on one machine in one boot, as far as
// they say: where they are of two hosts or of two boots, a pid of one names
// nothing in the other.
enum class Machines : std::uint8_t { Same, TwoHosts, TwoBoots };
Machines machinesOf(const SnapshotModel& before, const SnapshotModel& after);

// Who a process is across snapshots of one system. A key by start time
// never equals one by parent and name: the two cannot be compared.
struct ProcessKey {
    std::uint32_t pid = 0;
    bool byStart = false;
    std::uint64_t start = 0;  // with byStart
    std::uint32_t ppid = 0;   // without byStart, with name
    std::string name;         // as the process line shows it
    bool operator==(const ProcessKey& other) const {
        return pid == other.pid && byStart == other.byStart && start == other.start &&
               ppid == other.ppid && name == other.name;
    }
    bool operator!=(const ProcessKey& other) const { return !(*this == other); }
};

struct ProcessKeyHash {
    std::size_t operator()(const ProcessKey& key) const;
};

// Who the process at row is: its pid and start time where the model has
// start times, else its pid, parent and name.
ProcessKey processIdentity(const SnapshotModel& model, std::uint32_t row);

// The changes from before to after: the processes that ended, in before's
// order; then for each process of after in its order, its start, or what
// it closed (in before's order of its holdings) and what it opened (in
// after's). A process that started opened what it holds in its own right;
// what it inherited came with its start. A descriptor number that names
// another object now is one holding closed and another opened. Of two
// machines or boots, every process of before ended and every one of after
// started.
std::vector<Change> changesBetween(const SnapshotModel& before, const SnapshotModel& after);

}  // namespace vemo

#endif
