// Groups the descriptors of all processes into open file descriptions: two
// descriptors share a description after dup or fork, never after a second
// open.
#ifndef VEMO_LINUX_OPEN_FILES_H
#define VEMO_LINUX_OPEN_FILES_H

#include <cstddef>
#include <vector>

#include "proc_reader.h"

namespace vemo {
namespace linuxhost {

// What the kernel says of two descriptors' descriptions.
enum class Comparison {
    Before,   // the first sorts before the second
    Same,     // one description
    After,
    Refused,  // no permission for one of the processes, or no support
    Gone,     // one of the processes or descriptors no longer exists
};

// The kernel's order of open file descriptions.
class DescriptionOrder {
public:
    virtual ~DescriptionOrder() = default;
    virtual Comparison compare(long pidA, int fdA, long pidB, int fdB) = 0;
};

// The order kcmp(2) gives.
class KernelDescriptionOrder : public DescriptionOrder {
public:
    Comparison compare(long pidA, int fdA, long pidB, int fdB) override;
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

struct DescriptionGrouping {
    std::vector<Description> descriptions;  // in order of their first holder
    // Processes the kernel refused to compare: their descriptors joined
    // others of the same file, flags and position.
    unsigned processesByFlagsAndPosition = 0;
};

// Only descriptors of one file (device and inode, or the link text of an
// object without a path) with the same flags (close-on-exec aside) and
// position are compared, a child's descriptor first with its parent's of the
// same number, then by binary search among the group's descriptions. A
// descriptor that is gone by the time it is compared keeps a description of
// its own. Those of processes the kernel refuses to compare join the
// description of the parent's or a child's descriptor of the same number
// in the group, else the group's first. The comparisons with the parent's descriptors are asked on up to
// threads threads; order must then take calls from several at once.
DescriptionGrouping groupDescriptions(const SystemFacts& system, DescriptionOrder& order,
                                      unsigned threads = 1);

}  // namespace linuxhost
}  // namespace vemo

#endif
