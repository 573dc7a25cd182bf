// Hosts whose kernel keeps no snapshot of its own (Linux): their live
// snapshots come from their host sources.
#include "host_platform.h"

namespace vemo {

std::unique_ptr<Platform> makeHostPlatform() { return nullptr; }

}  // namespace vemo
