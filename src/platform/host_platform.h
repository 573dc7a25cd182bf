// The kernel's own snapshot services of the system vemo runs on.
#ifndef VEMO_HOST_PLATFORM_H
#define VEMO_HOST_PLATFORM_H

#include <memory>

#include "platform.h"

namespace vemo {

// The kernel's snapshot services where the host has them (OS/2), else null.
// A capture of such a host keeps the kernel's own snapshot.
std::unique_ptr<Platform> makeHostPlatform();

}  // namespace vemo

#endif
