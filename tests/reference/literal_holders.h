// How processes hold their files, the literal way: each file of a list,
// its first entry, then up the parent links as literalNewHandles walks
// them; an inherited file came from the first ancestor met that holds it
// and is shown with it. Then each of the process's other holdings, one by
// one: a way more for a file it already holds, else a file of its own.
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
    std::uint8_t ways = 0;               // bit k: held as HoldingKind k too
    bool operator==(const LiteralHolding& o) const {
        return file == o.file && inherited == o.inherited && from == o.from &&
               entries == o.entries && ways == o.ways;
    }
};

// By process: its holdings, in list order of each file's first entry, then
// the files it holds only in other ways, in the model's order of those.
std::vector<std::vector<LiteralHolding>> literalHoldings(const vemo::SnapshotModel& model);

}  // namespace reference

#endif
