// How many descriptors each process has open, as --watch and --top count
// them across intervals.
#ifndef VEMO_OPEN_COUNTS_H
#define VEMO_OPEN_COUNTS_H

#include <cstdint>
#include <unordered_map>

#include "answer.h"
#include "changes.h"
#include "snapshot_model.h"

namespace vemo {

// By process: how many descriptors it has open.
using OpenCounts = std::unordered_map<ProcessKey, std::uint32_t, ProcessKeyHash>;

// The open descriptors of each process the question lets through; with
// FILE or -m only those of what it asks about, with -d those it keeps.
// Processes without a handle list are left out.
OpenCounts openCounts(const SnapshotModel& model, const Question& question);

}  // namespace vemo

#endif
