// Where a snapshot model comes from: a live system, a replayed image, a
// test's fixture. The report core asks for one model per run.
#ifndef VEMO_SNAPSHOT_SOURCE_H
#define VEMO_SNAPSHOT_SOURCE_H

#include <string>

#include "snapshot_model.h"

namespace vemo {

class SnapshotSource {
public:
    virtual ~SnapshotSource() = default;
    // Fills *model with one snapshot, checked whole. False with a one-line
    // *error (without the program's name) when there is none to give.
    virtual bool collect(SnapshotModel* model, std::string* error) = 0;
};

}  // namespace vemo

#endif
