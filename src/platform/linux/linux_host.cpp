// On Linux the live snapshot is read from /proc into a model; there are no
// kernel snapshot services.
#include "host_platform.h"
#include "linux_source.h"

namespace vemo {

std::unique_ptr<Platform> makeHostPlatform() { return nullptr; }

std::unique_ptr<SnapshotSource> makeHostSource() {
    return std::unique_ptr<SnapshotSource>(new linuxhost::LinuxSource());
}

}  // namespace vemo
