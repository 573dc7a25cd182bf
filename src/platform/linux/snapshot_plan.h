// Turns the facts read from the system into the records of a snapshot:
// module handles for program files, system file numbers for open file
// descriptions, handle lists, and what each SFT entry says.
#ifndef VEMO_LINUX_SNAPSHOT_PLAN_H
#define VEMO_LINUX_SNAPSHOT_PLAN_H

#include "open_files.h"
#include "proc_reader.h"
#include "snapshot_layout.h"

namespace vemo {
namespace linuxhost {

// The largest system file number; 0 and 0xFFFF end handle lists.
const ULONG LARGEST_SFN = 0xFFFE;

// False when the system holds more open file descriptions than there are
// system file numbers, or a process more descriptors than a handle list
// can count.
bool planSnapshot(const SystemFacts& system, const std::vector<OpenFile>& files,
                  SnapshotPlan* plan);

}  // namespace linuxhost
}  // namespace vemo

#endif
