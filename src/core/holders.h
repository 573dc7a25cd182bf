// How processes hold their open files. A process holds a file in its own
// right when no ancestor holds it: these are the files the report lists it
// with (Attribution). It holds a file by inheritance when an ancestor holds
// it too, and the file came from the ancestor that holds it in its own
// right. Along any line of descent only the topmost holder holds a file in
// its own right, so that ancestor is unique; a file held within a loop of
// parent links has none, since every member of a loop is an ancestor of
// itself.
#ifndef VEMO_HOLDERS_H
#define VEMO_HOLDERS_H

#include <cstdint>
#include <vector>

#include "attribution.h"
#include "descriptor_filter.h"
#include "snapshot_model.h"

namespace vemo {

struct Holding {
    std::uint32_t file = 0;  // file row
    bool inherited = false;
    // The process row it came from; NONE when held in its own right, or
    // inherited within a loop.
    std::uint32_t from = NONE;
    // Holdings::entries()[firstEntry, firstEntry + entryCount): the entries
    // of the process's list that name the file, in list order.
    std::uint32_t firstEntry = 0;
    std::uint32_t entryCount = 0;
    // The ways it holds the file besides descriptors: bit k for
    // HoldingKind k. Such holdings are the process's own, never inherited.
    std::uint8_t ways = 0;
};

inline std::uint8_t wayBit(HoldingKind kind) { return std::uint8_t(1u << unsigned(kind)); }

class Holdings {
public:
    // Decides for the processes that processes selects (by process row;
    // null: every one) how they hold the files that files selects (by file
    // row; null: every one). The cost is that of the attribution's answers
    // plus the selected lists: with files given, only the list entries that
    // name them are read, through one sweep of the handle pool.
    Holdings(const SnapshotModel& model, const Attribution& attribution,
             const std::vector<bool>* processes, const std::vector<bool>* files);

    // The holdings of process, one for each file it holds, in list order
    // of each file's first entry, then those it holds only in other ways,
    // in the model's order of those; none for a process that was not
    // selected, nor descriptors of one without a list.
    const Holding* begin(std::uint32_t process) const { return holdings_.data() + first_[process]; }
    const Holding* end(std::uint32_t process) const { return holdings_.data() + first_[process + 1]; }
    // Leaves out the descriptors and other ways of holding that filter
    // does not keep, and the holdings left with neither.
    void keepOnly(const SnapshotModel& model, const DescriptorFilter& filter);

    // Indexes into the model's handles (and descriptors).
    const std::uint32_t* entries(const Holding& holding) const {
        return entries_.data() + holding.firstEntry;
    }

private:
    std::vector<std::uint32_t> first_;  // by process row, processes + 1 offsets
    std::vector<Holding> holdings_;
    std::vector<std::uint32_t> entries_;
};

}  // namespace vemo

#endif
