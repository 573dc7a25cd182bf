// The grouping of descriptors into open file descriptions, the literal way:
// descriptors are parted by object, and within an object every pair the
// table says is one description is joined.
#ifndef VEMO_TEST_LITERAL_GROUPING_H
#define VEMO_TEST_LITERAL_GROUPING_H

#include <cstddef>
#include <map>
#include <utility>
#include <vector>

#include "linux_facts.h"

namespace reference {

// The description each descriptor has, by (task, fd).
typedef std::map<std::pair<long, int>, int> DescriptionTable;

// A descriptor as (process index, descriptor index).
typedef std::pair<std::size_t, std::size_t> Holder;

// Holders of each description, in process order, then fd order; the
// descriptions in order of their first holder.
typedef std::vector<std::vector<Holder>> HolderLists;

// Whether two descriptors, a of list la and b of lb, are of one object, the
// only ones compared.
bool sameObject(const vemo::linuxhost::DescriptorList& la, const vemo::linuxhost::DescriptorFacts& a,
                const vemo::linuxhost::DescriptorList& lb, const vemo::linuxhost::DescriptorFacts& b);

// table must name every descriptor of system.
HolderLists literalGrouping(const vemo::linuxhost::SystemFacts& system,
                            const DescriptionTable& table);

}  // namespace reference

#endif
