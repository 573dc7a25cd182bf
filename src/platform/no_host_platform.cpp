// Hosts without a live snapshot source.
#include "host_platform.h"

namespace vemo {

std::unique_ptr<Platform> makeHostPlatform() { return nullptr; }

}  // namespace vemo
