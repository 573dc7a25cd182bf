// Hosts without a live snapshot source.
#include "host_platform.h"

namespace vemo {

std::unique_ptr<Platform> makeHostPlatform() { return nullptr; }

std::unique_ptr<SnapshotSource> makeHostSource() { return nullptr; }

}  // namespace vemo
