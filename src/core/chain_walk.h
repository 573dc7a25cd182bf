// Loop-safe walks along the snapshot's chains. Nothing is allocated: a
// snapshot's chains may be long, and the report must not fail for memory.
#ifndef VEMO_CHAIN_WALK_H
#define VEMO_CHAIN_WALK_H

#include <cstdint>

#include "snapshot.h"

namespace vemo {

// Notices that a sequence of records has come back to one it passed, within
// a few rounds of the loop (Brent's method), at the cost of one comparison
// per record.
class LoopDetector {
public:
    explicit LoopDetector(QSADDR first) : saved_(first) {}

    // To be called for every record after the first, in order.
    bool revisits(QSADDR record) {
        if (record == saved_)
            return true;
        if (++steps_ == power_) {
            saved_ = record;
            power_ *= 2;
            steps_ = 0;
        }
        return false;
    }

private:
    QSADDR saved_;
    std::uint64_t power_ = 1;
    std::uint64_t steps_ = 0;
};

// A chain is described by a type with:
//   static constexpr const char* name;              for the fault
//   static bool member(const Snapshot&, QSADDR);    a record of the chain?
//   static QSADDR next(const Snapshot&, QSADDR);    the record behind it

// A search along a chain: it may pass records of a loop more than once
// before it notices the loop, which a search that has not matched them the
// first time can afford.
template <typename Chain>
class ChainSearch {
public:
    ChainSearch(const Snapshot& snapshot, QSADDR first)
        : snapshot_(snapshot), record_(first), loop_(first) {}

    bool atEnd() const { return !Chain::member(snapshot_, record_); }
    QSADDR record() const { return record_; }

    void advance() {
        record_ = Chain::next(snapshot_, record_);
        if (loop_.revisits(record_))
            throw SnapshotFault{FaultKind::Loop, Chain::name, record_};
    }

private:
    const Snapshot& snapshot_;
    QSADDR record_;
    LoopDetector loop_;
};

// A walk that reports every record it visits, so none may be visited twice.
// A second cursor runs ahead at twice the pace (Floyd's method); if the two
// meet, the chain loops, and the walk stops with a fault before it comes
// back to a record. The cursor ahead only looks: where it cannot read, it
// stops silently, and the walk meets that fault only if it gets there.
//
// The report edits the snapshot while it walks. An edit may change links
// the cursor ahead has passed, so after one it starts again from the walk's
// record: a walk whose own visits change its chain may visit a record twice
// before the loop shows, but it always ends, since the report edits a
// snapshot only so many times (a repair fills a null field, lower-casing
// lowers a letter).
template <typename Chain>
class ChainWalk {
public:
    ChainWalk(const Snapshot& snapshot, QSADDR first)
        : snapshot_(snapshot), record_(first), ahead_(first), edits_(snapshot.edits) {}

    bool atEnd() const { return !Chain::member(snapshot_, record_); }
    QSADDR record() const { return record_; }

    void advance() {
        record_ = Chain::next(snapshot_, record_);
        if (snapshot_.edits != edits_) {
            edits_ = snapshot_.edits;
            ahead_ = record_;
            aheadStopped_ = false;
            return;
        }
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
    std::uint64_t edits_;
    bool aheadStopped_ = false;
};

}  // namespace vemo

#endif
