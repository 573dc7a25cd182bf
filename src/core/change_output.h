// The changes between two snapshots as a user asked for them: restricted
// by the report's filters, one line per change.
#ifndef VEMO_CHANGE_OUTPUT_H
#define VEMO_CHANGE_OUTPUT_H

#include <cstdio>
#include <string>
#include <vector>

#include "answer.h"
#include "changes.h"
#include "snapshot_model.h"

namespace vemo {

// The changes question lets through: of the processes it selects (in the
// model each change is of), and with FILE or -m only the holdings of what
// they ask about.
std::vector<Change> shownChanges(const SnapshotModel& before, const SnapshotModel& after,
                                 const std::vector<Change>& changes, const Question& question);

// One line per change: "+" (started, opened) or "-" (ended, closed), a tab,
// then a process's line of the report (PID PPID USER #OPEN PROCESS), or PID,
// FD and a file line (DESC SIZE TYPE ACCESS PATH). With stamp, each line
// begins with it and a tab.
void writeChangesText(const SnapshotModel& before, const SnapshotModel& after,
                      const std::vector<Change>& changes, const std::string& stamp,
                      std::FILE* out);

}  // namespace vemo

#endif
