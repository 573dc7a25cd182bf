#include "literal_grouping.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>

namespace reference {

namespace {

using vemo::linuxhost::DescriptorFacts;
using vemo::linuxhost::DescriptorList;
using vemo::linuxhost::SystemFacts;

// What tells objects apart: device and inode for an object with a path (or
// any other examined one whose link does not name it); the link text and
// fdinfo's identity for pipes, sockets, anonymous inodes and whatever could
// not be examined.
typedef std::tuple<bool, std::uint64_t, std::uint64_t, std::string, bool, std::uint64_t> ObjectKey;

ObjectKey objectKey(const DescriptorList& list, const DescriptorFacts& d) {
    const std::string link(list.linkOf(d));
    if (d.object.known && !vemo::linuxhost::objectInLink(link))
        return ObjectKey(true, d.object.device, d.object.inode, std::string(), false, 0);
    return ObjectKey(false, 0, 0, link, d.hasObjectId, d.hasObjectId ? d.fdinfo.objectId : 0);
}

// The set of x, by following what it was joined to.
std::size_t setOf(std::vector<std::size_t>& joinedTo, std::size_t x) {
    while (joinedTo[x] != x)
        x = joinedTo[x];
    return x;
}

}  // namespace

bool sameObject(const DescriptorList& la, const DescriptorFacts& a, const DescriptorList& lb,
                const DescriptorFacts& b) {
    return objectKey(la, a) == objectKey(lb, b);
}

HolderLists literalGrouping(const SystemFacts& system, const DescriptionTable& table) {
    // Every descriptor, in process order, then fd order.
    std::vector<Holder> holders;
    std::vector<int> description;
    std::map<ObjectKey, std::vector<std::size_t>> byObject;
    for (std::size_t p = 0; p < system.processes.size(); ++p) {
        const vemo::linuxhost::ProcessFacts& process = system.processes[p];
        for (std::size_t d = 0; d < process.descriptors.size(); ++d) {
            byObject[objectKey(process.descriptors, process.descriptors[d])].push_back(
                holders.size());
            holders.emplace_back(p, d);
            description.push_back(table.at({process.task, process.descriptors[d].fd}));
        }
    }
    std::vector<std::size_t> joinedTo(holders.size());
    for (std::size_t i = 0; i < joinedTo.size(); ++i)
        joinedTo[i] = i;
    for (const auto& object : byObject) {
        const std::vector<std::size_t>& members = object.second;
        // The members' descriptions side by side: one object may have ten
        // thousand descriptors, and every pair is compared.
        std::vector<int> of;
        for (std::size_t m : members)
            of.push_back(description[m]);
        for (std::size_t i = 0; i < members.size(); ++i) {
            for (std::size_t j = i + 1; j < members.size(); ++j) {
                if (of[i] == of[j])
                    joinedTo[setOf(joinedTo, members[j])] = setOf(joinedTo, members[i]);
            }
        }
    }
    // Sets are met by their first holder, and fill in holder order.
    HolderLists grouping;
    std::map<std::size_t, std::size_t> listOfSet;
    for (std::size_t i = 0; i < holders.size(); ++i) {
        auto found = listOfSet.emplace(setOf(joinedTo, i), grouping.size());
        if (found.second)
            grouping.emplace_back();
        grouping[found.first->second].push_back(holders[i]);
    }
    return grouping;
}

}  // namespace reference
