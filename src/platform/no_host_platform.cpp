// Hosts without a live snapshot source.
#include "host_system.h"
#include "host_source.h"

namespace vemo {

bool hostIsOs2() { return false; }

std::unique_ptr<Os2KernelServices> makeOs2KernelServices() { return nullptr; }

// Only the empty name is known, yet makeHostSource returns null for it too, so callers must still
// check the source.
bool knownHostReader(const std::string& reader) { return reader.empty(); }

std::unique_ptr<SnapshotSource> makeHostSource(const std::string&) { return nullptr; }

// The start time is left unwritten.
bool hostProcessStartTime(std::uint32_t, std::uint64_t*) { return false; }

std::string hostBootId() { return std::string(); }

}  // namespace vemo
