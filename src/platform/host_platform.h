// The platform of the system vemo runs on.
#ifndef VEMO_HOST_PLATFORM_H
#define VEMO_HOST_PLATFORM_H

#include <memory>

#include "platform.h"

namespace vemo {

// The live snapshot source of this host, or null when it has none.
std::unique_ptr<Platform> makeHostPlatform();

}  // namespace vemo

#endif
