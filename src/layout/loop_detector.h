// Notices that a walk along a chain has come back to a record it passed.
#ifndef VEMO_LOOP_DETECTOR_H
#define VEMO_LOOP_DETECTOR_H

#include <cstdint>

#include "DosQProc.h"

namespace vemo {

// Brent's method: within a few rounds of the loop, at the cost of one
// comparison per record and no memory.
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

}  // namespace vemo

#endif
