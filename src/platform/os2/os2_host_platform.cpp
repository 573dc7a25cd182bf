// On OS/2 the live snapshot comes from the kernel.
#include "host_platform.h"
#include "host_source.h"
#include "os2_platform.h"

namespace vemo {

std::unique_ptr<Platform> makeHostPlatform() { return std::make_unique<Os2Platform>(); }

// Its snapshots are the kernel's own, through makeHostPlatform.
bool knownHostReader(const std::string& reader) { return reader.empty(); }

std::unique_ptr<SnapshotSource> makeHostSource(const std::string&) { return nullptr; }

}  // namespace vemo
