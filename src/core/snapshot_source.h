// Where a snapshot model comes from: a live system, a replayed image, a
// test's fixture. The report core asks for one model per run.
#ifndef VEMO_SNAPSHOT_SOURCE_H
#define VEMO_SNAPSHOT_SOURCE_H

#include <string>

#include "question_scope.h"
#include "snapshot_model.h"

namespace vemo {

class SnapshotSource {
public:
    virtual ~SnapshotSource() = default;
    // Fills *model with one snapshot, checked whole. False with a one-line
    // *error (without the program's name) when there is none to give.
    virtual bool collect(SnapshotModel* model, std::string* error) = 0;
    // What the next collect's model is asked: a source may leave out what
    // cannot change that answer, never what can.
    virtual void narrowTo(const QuestionScope& scope) { (void)scope; }
};

}  // namespace vemo

#endif
