// Where handle lists end, measured for all lists in one sweep, against a
// plain read of each list on its own: random buffers, with starts of both
// parities that share, overlap and nest, and counts past the buffer's end.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "handle_lists.h"

namespace {

using vemo::ListExtent;
using vemo::UCHAR;
using vemo::ULONG;
using vemo::USHORT;

// The list read entry by entry from its start.
ListExtent readAlone(const std::vector<UCHAR>& bytes, ListExtent list) {
    for (ULONG i = 0; i < list.cFH; ++i) {
        std::size_t at = list.start + std::size_t(i) * 2;
        if (at + 2 > bytes.size()) {
            list.pastEnd = true;
            list.length = USHORT(i);
            return list;
        }
        USHORT entry = USHORT(bytes[at] | bytes[at + 1] << 8);
        if (entry == 0 || entry == 0xFFFF) {
            list.length = USHORT(i);
            return list;
        }
    }
    list.length = list.cFH;
    return list;
}

TEST(HandleListExtents, OneSweepMeasuresAsEachListReadAlone) {
    std::mt19937 random(11);
    for (int round = 0; round < 20000; ++round) {
        std::vector<UCHAR> bytes(1 + random() % 64);
        for (UCHAR& b : bytes) {
            // End markers now and then: a zero byte pair or 0xFFFF.
            ULONG pick = random() % 10;
            b = pick == 0 ? 0 : pick == 1 ? 0xFF : UCHAR(1 + random() % 254);
        }
        std::vector<ListExtent> lists(random() % 8);
        for (ListExtent& list : lists)
            list = ListExtent{ULONG(random() % bytes.size()), USHORT(random() % 40), 0, false};
        std::vector<ListExtent> measured = lists;
        USHORT largest = vemo::measureHandleLists(bytes.data(), ULONG(bytes.size()), &measured);
        for (std::size_t k = 0; k < lists.size(); ++k) {
            ListExtent alone = readAlone(bytes, lists[k]);
            ASSERT_EQ(measured[k].pastEnd, alone.pastEnd) << "round " << round << " list " << k;
            if (alone.pastEnd)
                continue;
            ASSERT_EQ(measured[k].length, alone.length) << "round " << round << " list " << k;
            for (ULONG i = 0; i < alone.length; ++i) {
                std::size_t at = alone.start + std::size_t(i) * 2;
                ASSERT_LE(USHORT(bytes[at] | bytes[at + 1] << 8), largest) << "round " << round;
            }
        }
    }
}

}  // namespace
