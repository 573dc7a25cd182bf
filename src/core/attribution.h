// Which entries of its handle list a process is shown with: the first entry
// of each number, unless an ancestor along the parent links holds the
// number anywhere in its whole list.
#ifndef VEMO_ATTRIBUTION_H
#define VEMO_ATTRIBUTION_H

#include <vector>

#include "DosQProc.h"
#include "snapshot_tables.h"

namespace vemo {

struct NewHandles {
    const USHORT* numbers;  // in list order
    ULONG count;
};

class Attribution {
public:
    // Decides for every process of tables at once, in one walk down the
    // parent links, never testing a handle against each ancestor in turn.
    explicit Attribution(const SnapshotTables& tables);

    // The numbers of process's handle list that are new for it.
    NewHandles isnfh(ULONG process) const {
        return NewHandles{pool_.data() + start_[process], count_[process]};
    }

private:
    std::vector<USHORT> pool_;
    std::vector<ULONG> start_;
    std::vector<ULONG> count_;
};

}  // namespace vemo

#endif
