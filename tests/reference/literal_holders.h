// How processes hold their files, the literal way: each file of a list,
// its first entry, then up the parent links as literalNewHandles walks
// them; an inherited file came from the first ancestor met that holds it
// and is shown with it.
#ifndef VEMO_TEST_LITERAL_HOLDERS_H
#define VEMO_TEST_LITERAL_HOLDERS_H

#include <cstdint>
#include <vector>

#include "snapshot_model.h"

namespace reference {

struct LiteralHolding {
    std::uint32_t file;
    bool inherited;
    std::uint32_t from;                 // process row, or vemo::NONE
    std::vector<std::uint32_t> entries;  // indexes of the model's handles
    bool operator==(const LiteralHolding& o) const {
        return file == o.file && inherited == o.inherited && from == o.from &&
               entries == o.entries;
    }
};

// By process: its holdings, in list order of each file's first entry.
std::vector<std::vector<LiteralHolding>> literalHoldings(const vemo::SnapshotModel& model);

}  // namespace reference

#endif
