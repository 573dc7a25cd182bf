// The report's second table: the open files that no listed process
// accounts for.
#ifndef VEMO_UNLISTED_H
#define VEMO_UNLISTED_H

#include <cstdint>
#include <vector>

#include "attribution.h"
#include "snapshot_model.h"

namespace vemo {

// The file rows of the second table, in the model's order. A file is
// accounted for when a process is listed with it, or when its path is the
// program path of a process: byte for byte on Linux, ignoring case on OS/2,
// whose table also shows only the files whose path reads as upper case.
std::vector<std::uint32_t> unlistedFiles(const SnapshotModel& model, const Attribution& attribution);

// The same, by each system's rule.
std::vector<std::uint32_t> unlistedOs2(const SnapshotModel& model, const Attribution& attribution);
std::vector<std::uint32_t> unlistedLinux(const SnapshotModel& model, const Attribution& attribution);

}  // namespace vemo

#endif
