/*
 * Prunes and sorts a list of descriptions in place.
 */
#include "description_grouping.h"

#include <algorithm>
#include <tuple>

namespace vemo {
namespace linuxhost {

void orderByFirstHolder(std::vector<Description>* descriptions) {
    // Has to precede the sort, whose comparison calls front() on holders.
    descriptions->erase(std::remove_if(descriptions->begin(), descriptions->end(),
                                       [](const Description& d) { return d.holders.empty(); }),
                        descriptions->end());
    std::sort(descriptions->begin(), descriptions->end(),
              [](const Description& a, const Description& b) {
                  // Process decides first, then descriptor: (0, 5) comes before (1, 0).
                  return std::tie(a.holders.front().process, a.holders.front().descriptor) <
                         std::tie(b.holders.front().process, b.holders.front().descriptor);
              });
}

}  // namespace linuxhost
}  // namespace vemo
