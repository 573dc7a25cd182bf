// Lookups that remember what they have walked. The report looks processes
// up by identifier, files by system file number and libraries by module
// handle again and again; walking a chain from its start every time makes a
// large snapshot cost time in proportion to the square of its size, and a
// crafted one could keep the report busy for hours. Each index here walks
// its chain once, lazily, exactly as far as the plain walks would have read
// by then, so every fault still surfaces where and when they would meet it.
#ifndef VEMO_LOOKUPS_H
#define VEMO_LOOKUPS_H

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>

#include "chains.h"

namespace vemo {

struct FreeTable {
    void operator()(void* table) const { std::free(table); }
};

// A zeroed table of 0x10000 entries, or null. calloc leaves the pages the
// report never touches unmapped.
template <typename T>
std::unique_ptr<T[], FreeTable> keyTable() {
    return std::unique_ptr<T[], FreeTable>(static_cast<T*>(std::calloc(0x10000, sizeof(T))));
}

// The first record of Chain for each 16-bit key, found by one search that
// pauses at each match and goes on from there at the next miss.
template <typename Chain, USHORT (*keyOf)(const Snapshot&, QSADDR)>
class FirstByKey {
public:
    explicit FirstByKey(const Snapshot& snapshot)
        : snapshot_(snapshot), first_(keyTable<QSADDR>()) {}

    bool ready() const { return first_ != nullptr; }

    // As a search from the chain's start: the first record whose key is
    // key, or 0; a key wider than 16 bits walks the chain to its end.
    QSADDR find(ULONG key) {
        if (key <= 0xFFFF && first_[key])
            return first_[key];
        // The chain's head is read at the first lookup, as a plain search
        // would read it.
        if (!frontier_)
            frontier_.emplace(snapshot_, Chain::first(snapshot_));
        for (;;) {
            if (keyed_) {
                frontier_->advance();
                keyed_ = false;
            }
            if (frontier_->atEnd())
                return 0;
            QSADDR record = frontier_->record();
            USHORT recordKey = keyOf(snapshot_, record);
            keyed_ = true;
            if (!first_[recordKey])
                first_[recordKey] = record;
            if (recordKey == key)
                return record;
        }
    }

private:
    const Snapshot& snapshot_;
    std::optional<ChainSearch<Chain>> frontier_;
    bool keyed_ = false;  // the frontier's record is in first_ already
    std::unique_ptr<QSADDR[], FreeTable> first_;
};

// The entries of the handle list being listed that come before the entry
// at hand, as a set; the list is read once, entry by entry as the listing
// reaches it.
class ListPrefix {
public:
    ListPrefix() : seen_(keyTable<ULONG>()) {}

    bool ready() const { return seen_ != nullptr; }

    // Whether fh is among the first ct entries of usl before its end marker.
    // Entries are read only up to ct, which the caller has read already.
    bool holds(const Snapshot& snapshot, USHORT fh, QSADDR usl, LONG ct, const char* what) {
        if (usl != list_ || ct < known_) {
            list_ = usl;
            known_ = 0;
            ended_ = false;
            if (++generation_ == 0) {
                std::fill(seen_.get(), seen_.get() + 0x10000, 0);
                generation_ = 1;
            }
        }
        for (; known_ < ct && !ended_; ++known_) {
            USHORT entry = readListEntry(snapshot, usl, ULONG(known_), what);
            if (entry == 0 || entry == 0xFFFF)
                ended_ = true;
            else
                seen_[entry] = generation_;
        }
        return seen_[fh] == generation_;
    }

private:
    QSADDR list_ = 0;
    LONG known_ = 0;
    bool ended_ = false;
    ULONG generation_ = 0;
    std::unique_ptr<ULONG[], FreeTable> seen_;
};

}  // namespace vemo

#endif
