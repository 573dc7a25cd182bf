// The descriptors of all processes grouped into open file descriptions: two
// descriptors share a description after dup or fork, never after a second
// open.
#ifndef VEMO_LINUX_DESCRIPTION_GROUPING_H
#define VEMO_LINUX_DESCRIPTION_GROUPING_H

#include <cstddef>
#include <vector>

#include "linux_facts.h"

namespace vemo {
namespace linuxhost {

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
    // Descriptors of an object others hold too that were placed without
    // the kernel's comparison: it refused for their process or their
    // parent's.
    unsigned placedWithoutKernel = 0;
};

// Drops the descriptions that no descriptor holds and orders the rest by
// their first holder.
void orderByFirstHolder(std::vector<Description>* descriptions);

}  // namespace linuxhost
}  // namespace vemo

#endif
