// Turns the facts read from the system into the records of a snapshot:
// module handles for program files, system file numbers for open file
// descriptions, handle lists, and what each SFT entry says.
#ifndef VEMO_LINUX_SNAPSHOT_PLAN_H
#define VEMO_LINUX_SNAPSHOT_PLAN_H

#include <cstddef>
#include <string>

#include "open_files.h"
#include "proc_reader.h"
#include "snapshot_layout.h"

namespace vemo {
namespace linuxhost {

// The largest system file number; 0 and 0xFFFF end handle lists.
const ULONG LARGEST_SFN = 0xFFFE;

// The largest number of descriptors a handle list counts.
const std::size_t LARGEST_HANDLE_COUNT = 0xFFFF;

// What did not fit the snapshot's limits.
struct LeftOut {
    unsigned descriptions = 0;         // beyond the last system file number
    unsigned descriptorsUnnumbered = 0;  // their descriptors
    unsigned descriptorsBeyondList = 0;  // past the last a handle list counts
    bool any() const { return descriptions || descriptorsUnnumbered || descriptorsBeyondList; }
};

// The note on what was left out, without the program's name.
std::string leftOutNote(const LeftOut& leftOut);

// Numbers descriptions in process order, then fd order, until the numbers
// run out; descriptors past either limit are left out of the handle lists
// and counted in *leftOut. Every process is planned.
void planSnapshot(const SystemFacts& system, const DescriptionGrouping& grouping,
                  SnapshotPlan* plan, LeftOut* leftOut);

}  // namespace linuxhost
}  // namespace vemo

#endif
