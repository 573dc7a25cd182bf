// The live snapshot of a Linux system, read from /proc.
#ifndef VEMO_LINUX_SOURCE_H
#define VEMO_LINUX_SOURCE_H

#include <cstdio>
#include <string>

#include "snapshot_source.h"

namespace vemo {
namespace linuxhost {

class LinuxSource : public SnapshotSource {
public:
    // notes receives a line for each thing a snapshot could not show as it
    // is: descriptors the kernel would not compare, processes whose open
    // files could not be read.
    explicit LinuxSource(std::string procRoot = "/proc", std::FILE* notes = stderr);

    bool collect(SnapshotModel* model, std::string* error) override;

private:
    void note(const std::string& text) const;

    std::string procRoot_;
    std::FILE* notes_;
};

}  // namespace linuxhost
}  // namespace vemo

#endif
