// Groups the descriptors of all processes into open files and, within each
// file, into open file descriptions: two descriptors share a description
// after dup or fork, never after a second open.
#ifndef VEMO_LINUX_OPEN_FILES_H
#define VEMO_LINUX_OPEN_FILES_H

#include <cstddef>
#include <vector>

#include "proc_reader.h"

namespace vemo {
namespace linuxhost {

// The kernel's order of open file descriptions.
class DescriptionOrder {
public:
    virtual ~DescriptionOrder() = default;
    // Sets *result below, at or above 0 as the description behind (pidA, fdA)
    // sorts before, is, or sorts after the one behind (pidB, fdB). False when
    // the kernel does not tell (no permission, descriptor gone, no support).
    virtual bool compare(long pidA, int fdA, long pidB, int fdB, int* result) = 0;
};

// The order kcmp(2) gives.
class KernelDescriptionOrder : public DescriptionOrder {
public:
    bool compare(long pidA, int fdA, long pidB, int fdB, int* result) override;
};

// A descriptor: the index of its process and its index in that process's
// descriptors.
struct DescriptorRef {
    std::size_t process;
    std::size_t descriptor;
};

struct Description {
    std::vector<DescriptorRef> holders;  // in process order, then fd order
};

// One object: same device and inode, or, for objects without a path, the
// same link text.
struct OpenFile {
    std::vector<Description> descriptions;  // in order of their first holder
};

// Files in order of their first descriptor. Where the order cannot tell for
// some descriptors of a file, descriptors of that file with the same flags
// (close-on-exec aside) and position are taken as one description.
std::vector<OpenFile> groupOpenFiles(const SystemFacts& system, DescriptionOrder& order);

}  // namespace linuxhost
}  // namespace vemo

#endif
