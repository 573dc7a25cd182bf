// Groups the descriptors of all processes into open file descriptions by
// asking the kernel which of them compare the same (kcmp(2)).
#ifndef VEMO_LINUX_OPEN_FILES_H
#define VEMO_LINUX_OPEN_FILES_H

#include "description_grouping.h"
#include "kernel_order.h"

namespace vemo {
namespace linuxhost {

// Only descriptors of one object are compared: device and inode, or for an
// object without a path its link text (and the identity fdinfo gives some).
// Flags and position never decide. A child's descriptor is compared first
// with its parent's of the same number (until 64 of a process's in a row
// have differed); descriptors that are not one description with their
// parent's are then sorted in the kernel's order, where neighbours that
// compare the same are one. A descriptor that is gone by the time it is
// compared keeps a description of its own.
//
// Where the kernel refuses, only what is almost surely one description is
// taken as one: a descriptor and its parent's of the same number with the
// same flags and position, and descriptors of an object that one
// description alone has (a socket, an eventfd by its id). Everything else
// stays apart, so a holder may be shown twice but is never hidden.
//
// Comparisons are asked on up to threads threads; order must then take
// calls from several at once.
DescriptionGrouping groupDescriptions(const SystemFacts& system, DescriptionOrder& order,
                                      unsigned threads = 1);

}  // namespace linuxhost
}  // namespace vemo

#endif
