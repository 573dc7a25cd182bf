// Sorting descriptors in the kernel's order of open file descriptions,
// where any comparison may fail: the only way to learn which of many
// descriptors of one object share a description, in about log2(n)
// comparisons each, on several threads.
#ifndef VEMO_LINUX_KERNEL_SORT_H
#define VEMO_LINUX_KERNEL_SORT_H

#include <cstddef>
#include <functional>
#include <vector>

#include "kernel_order.h"

namespace vemo {
namespace linuxhost {

struct SortedItem {
    std::size_t id;
    bool sameAsPrevious;  // one description with the item before it
};

// Compares two items by their ids; an item compared with itself says
// whether it can be compared at all.
typedef std::function<Comparison(std::size_t, std::size_t)> ItemOrder;

// Sorts each list of item ids (each id in one list only) by order, by
// merging runs pairwise, the merges of one round on up to threads threads.
// Whether neighbours are the same is learnt from the merges themselves.
// When a comparison fails, each item is compared with itself: one that
// fails is left out of its list, with what it answered in (*failures)[id]
// (Gone or Refused); failures is indexed by id and must be large enough.
std::vector<std::vector<SortedItem>> sortInKernelOrder(
    const std::vector<std::vector<std::size_t>>& lists, const ItemOrder& order, unsigned threads,
    std::vector<Comparison>* failures);

}  // namespace linuxhost
}  // namespace vemo

#endif
