// Loop-safe walk along one of the snapshot's chains.
#ifndef VEMO_CHAIN_WALK_H
#define VEMO_CHAIN_WALK_H

#include "snapshot.h"

namespace vemo {

// Walks the chain described by Chain (member: is this address a record of
// the chain; next: the record behind it). A second cursor runs ahead at twice
// the pace; if the two meet, the chain loops and the walk stops with a fault
// before any record is visited twice. Nothing is allocated.
//
// The cursor ahead only looks: where it cannot read, it stops silently, and
// the walk itself meets that fault only if it gets there.
template <typename Chain>
class ChainWalk {
public:
    ChainWalk(const Snapshot& snapshot, QSADDR first)
        : snapshot_(snapshot), record_(first), ahead_(first) {}

    bool atEnd() const { return !Chain::member(snapshot_, record_); }
    QSADDR record() const { return record_; }

    void advance() {
        record_ = Chain::next(snapshot_, record_);
        if (!aheadStopped_) {
            stepAhead();
            stepAhead();
            if (!aheadStopped_ && ahead_ == record_)
                throw SnapshotFault{FaultKind::Loop, Chain::name, record_};
        }
    }

private:
    void stepAhead() {
        if (aheadStopped_)
            return;
        try {
            if (!Chain::member(snapshot_, ahead_))
                aheadStopped_ = true;
            else
                ahead_ = Chain::next(snapshot_, ahead_);
        } catch (const SnapshotFault&) {
            aheadStopped_ = true;
        }
    }

    const Snapshot& snapshot_;
    QSADDR record_;
    QSADDR ahead_;
    bool aheadStopped_ = false;
};

}  // namespace vemo

#endif
