// Hosts whose kernel keeps no snapshot of its own (Linux): their live
// snapshots come from their host sources.
#include "host_system.h"

namespace vemo {

bool hostIsOs2() { return false; }

std::unique_ptr<Os2KernelServices> makeOs2KernelServices() { return nullptr; }

}  // namespace vemo
