// The descriptors of all processes grouped into open file descriptions: two
// descriptors share a description after dup or fork, never after a second
// open.
#ifndef VEMO_LINUX_DESCRIPTION_GROUPING_H
#define VEMO_LINUX_DESCRIPTION_GROUPING_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "linux_facts.h"

namespace vemo {
namespace linuxhost {

struct DescriptionGrouping {
    // By descriptor, in process order and then fd order: its description,
    // numbered from 0 in order of their first holders. Four bytes a
    // descriptor, as there may be millions.
    std::vector<std::uint32_t> descriptionOf;
    std::uint32_t descriptions = 0;
    // Descriptors of an object others hold too that were placed without
    // the kernel's comparison: it refused for their process or their
    // parent's.
    unsigned placedWithoutKernel = 0;
};

// A grouping from any labels of the descriptors (in process order, then
// fd order), each below labelCount: one description per label held,
// numbered in order of their first holders.
DescriptionGrouping numberedByFirstHolder(std::vector<std::uint32_t> labels,
                                          std::size_t labelCount);

// A descriptor: the index of its process and its index in that process's
// descriptors.
struct DescriptorRef {
    std::size_t process;
    std::size_t descriptor;
};

struct Description {
    std::vector<DescriptorRef> holders;  // in process order, then fd order
};

// Each description's holders, in the grouping's order.
std::vector<Description> descriptionsOf(const SystemFacts& system,
                                        const DescriptionGrouping& grouping);

}  // namespace linuxhost
}  // namespace vemo

#endif
