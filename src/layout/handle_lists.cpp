#include "handle_lists.h"

#include <algorithm>
#include <cstdint>

#include "snapshot.h"

namespace vemo {

USHORT measureHandleLists(const UCHAR* bytes, ULONG extent, std::vector<ListExtent>* lists) {
    std::vector<ULONG> order(lists->size());
    for (ULONG i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [lists](ULONG a, ULONG b) {
        return (*lists)[a].start < (*lists)[b].start;
    });
    // Entries of lists whose starts differ by an even number of bytes line
    // up, so each parity keeps the first end marker at or after the last
    // start scanned from; starts come in ascending order.
    const std::uint64_t noMarker = ~std::uint64_t(0);
    bool scanned[2] = {false, false};
    std::uint64_t marker[2] = {0, 0};
    USHORT largest = 0;
    for (ULONG i : order) {
        ListExtent& list = (*lists)[i];
        int parity = list.start & 1;
        if (!scanned[parity] || (marker[parity] != noMarker && marker[parity] < list.start)) {
            std::uint64_t at = list.start;
            for (; at + 2 <= extent; at += 2) {
                USHORT entry = ushortAt(bytes + at);
                if (entry == 0 || entry == 0xFFFF)
                    break;
                largest = std::max(largest, entry);
            }
            marker[parity] = at + 2 <= extent ? at : noMarker;
            scanned[parity] = true;
        }
        std::uint64_t before = marker[parity] == noMarker
                                   ? (std::uint64_t(extent) - list.start) / 2
                                   : (marker[parity] - list.start) / 2;
        list.pastEnd = marker[parity] == noMarker && before < list.cFH;
        list.length = USHORT(std::min<std::uint64_t>(before, list.cFH));
    }
    return largest;
}

}  // namespace vemo
