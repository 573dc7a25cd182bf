// The mount table of this process, as /proc/self/mountinfo writes it: read
// here alone, for the served filesystems a walk stays out of and for the
// filesystems FILE operands ask about.
#ifndef VEMO_LINUX_MOUNT_TABLE_H
#define VEMO_LINUX_MOUNT_TABLE_H

#include <cstdint>
#include <string>
#include <vector>

namespace vemo {

// A filesystem mounted here, as the mount table shows it.
struct MountedFilesystem {
    std::uint64_t id = 0;
    std::uint64_t device = 0;  // major:minor, as a dev_t
    std::string point;         // where it is mounted, its escapes undone
    std::string type;          // "ext4", "fuse.sshfs"
};

// One line, "id parent major:minor root point options [tags] - type source
// options"; false for a line without a device, a point or a type.
bool parseMountLine(const std::string& line, MountedFilesystem* mount);

// The mounts of a table's text that parse, in its order (later mounts over
// one point hide the earlier ones).
std::vector<MountedFilesystem> parseMountTable(const std::string& text);

// This process's mount table; empty where it cannot be read.
std::vector<MountedFilesystem> ownMountTable();

}  // namespace vemo

#endif
