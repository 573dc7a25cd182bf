// On OS/2 the live snapshot comes from the kernel.
#include "host_system.h"
#include "host_source.h"
#include "os2_platform.h"

namespace vemo {

bool hostIsOs2() { return true; }

std::unique_ptr<Os2KernelServices> makeOs2KernelServices() {
    return std::make_unique<Os2Platform>();
}

// Its snapshots are the kernel's own, through makeOs2KernelServices.
bool knownHostReader(const std::string& reader) { return reader.empty(); }

std::unique_ptr<SnapshotSource> makeHostSource(const std::string&) { return nullptr; }

}  // namespace vemo
