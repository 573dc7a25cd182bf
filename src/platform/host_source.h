// The live snapshot of the system vemo runs on, as a model.
#ifndef VEMO_HOST_SOURCE_H
#define VEMO_HOST_SOURCE_H

#include <cstdint>
#include <memory>
#include <string>

#include "snapshot_source.h"

namespace vemo {

// Which of the host's readers takes the snapshot, where it has several:
// "" the best that works, else the one named ("bpf", "proc").
bool knownHostReader(const std::string& reader);

// The live snapshot of this host, or null when it has none.
std::unique_ptr<SnapshotSource> makeHostSource(const std::string& reader = "");

// When this host's process pid started, in the clock of the host's
// snapshots' start times; false where it has ended or the host keeps none.
bool hostProcessStartTime(std::uint32_t pid, std::uint64_t* start);

// This host's boot id, which a snapshot of it since its boot carries too;
// empty where the host has none.
std::string hostBootId();

}  // namespace vemo

#endif
