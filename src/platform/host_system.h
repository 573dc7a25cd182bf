// The system vemo runs on, and its kernel's own snapshot services.
#ifndef VEMO_HOST_SYSTEM_H
#define VEMO_HOST_SYSTEM_H

#include <memory>

#include "os2_kernel_services.h"

namespace vemo {

// Whether the host is OS/2, whose kernel takes its own snapshot, where any
// other host's is the model its host source reads.
bool hostIsOs2();

// The kernel's snapshot services on OS/2, else null. A capture of such a
// host keeps the kernel's own snapshot.
std::unique_ptr<Os2KernelServices> makeOs2KernelServices();

}  // namespace vemo

#endif
