// Which entries of its handle list a process is shown with: the first entry
// of each open file, unless an ancestor along the parent links holds that
// file anywhere in its whole list.
#ifndef VEMO_ATTRIBUTION_H
#define VEMO_ATTRIBUTION_H

#include <cstdint>
#include <vector>

#include "snapshot_model.h"

namespace vemo {

struct NewHandles {
    const std::uint32_t* rows;  // file rows, in list order
    std::uint32_t count;
};

class Attribution {
public:
    // Decides for every process of model at once, in one walk down the
    // parent forest, never testing a handle against each ancestor in turn.
    explicit Attribution(const SnapshotModel& model);

    // The open files of process's handle list that are new for it.
    NewHandles isnfh(std::uint32_t process) const {
        const Answer& a = answers_[process];
        return NewHandles{(a.whole ? handles_ : pool_.data()) + a.start, a.count};
    }

private:
    friend class ForestWalk;
    // An answer that keeps the whole list is the list itself and costs no
    // copy; any other lies in pool_.
    struct Answer {
        std::uint32_t start = 0;
        std::uint32_t count = 0;
        bool whole = false;
    };
    const std::uint32_t* handles_;
    std::vector<std::uint32_t> pool_;
    std::vector<Answer> answers_;
};

}  // namespace vemo

#endif
