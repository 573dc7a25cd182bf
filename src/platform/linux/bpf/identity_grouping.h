// Groups descriptors into open file descriptions by the identity the
// kernel's walk gave each: one description where identity and object
// agree.
#ifndef VEMO_LINUX_IDENTITY_GROUPING_H
#define VEMO_LINUX_IDENTITY_GROUPING_H

#include "description_grouping.h"
#include "kernel_order.h"

namespace vemo {
namespace linuxhost {

// A description freed during the walk may leave its address to one opened
// after it; the walk then reads every holder of the first before any of
// the second. So each group of several holders is checked once: its
// holder read first against its holder read last. Where they differ, each
// holder is compared with the last: the same stay, the rest are a
// description each. Where the check is refused, the identities stand.
// Checks are asked on up to threads threads.
DescriptionGrouping groupByIdentity(const SystemFacts& system, DescriptionOrder& check,
                                    unsigned threads = 1);

}  // namespace linuxhost
}  // namespace vemo

#endif
