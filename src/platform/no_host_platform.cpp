// Hosts without a live snapshot source.
#include "host_platform.h"
#include "host_source.h"

namespace vemo {

std::unique_ptr<Platform> makeHostPlatform() { return nullptr; }

bool knownHostReader(const std::string& reader) { return reader.empty(); }

std::unique_ptr<SnapshotSource> makeHostSource(const std::string&) { return nullptr; }

}  // namespace vemo
