/*
 * Renumbers arbitrary group labels densely in order of first appearance, then inverts such a
 * numbering into lists of holders.
 */
#include "description_grouping.h"

#include <utility>

namespace vemo {
namespace linuxhost {

DescriptionGrouping numberedByFirstHolder(std::vector<std::uint32_t> labels,
                                          std::size_t labelCount) {
    DescriptionGrouping grouping;
    std::vector<std::uint32_t> numberOf(labelCount, NONE);
    for (std::uint32_t& label : labels) {
        // Labels 5, 2, 5 become 0, 1, 0, and labels nobody holds use up no number. Each label must
        // be below labelCount, as this index is unchecked.
        std::uint32_t& number = numberOf[label];
        if (number == NONE)
            number = grouping.descriptions++;
        label = number;
    }
    grouping.descriptionOf = std::move(labels);
    return grouping;
}

std::vector<Description> descriptionsOf(const SystemFacts& system,
                                        const DescriptionGrouping& grouping) {
    std::vector<Description> descriptions(grouping.descriptions);
    // Runs on across processes, so system must hold its descriptors in the order they were grouped
    // in.
    std::size_t flat = 0;
    for (std::size_t p = 0; p < system.processes.size(); ++p) {
        for (std::size_t d = 0; d < system.processes[p].descriptors.size(); ++d)
            descriptions.at(grouping.descriptionOf.at(flat++)).holders.push_back(
                DescriptorRef{p, d});
    }
    return descriptions;
}

}  // namespace linuxhost
}  // namespace vemo
