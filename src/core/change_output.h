// The changes between two snapshots as a user asked for them: restricted
// by the report's filters, one line per change.
#ifndef VEMO_CHANGE_OUTPUT_H
#define VEMO_CHANGE_OUTPUT_H

#include <cstdio>
#include <string>
#include <vector>

#include "answer.h"
#include "changes.h"
#include "row_cells.h"
#include "snapshot_model.h"

namespace vemo {

// The changes question lets through: of the processes it selects (in the
// model each change is of), and with FILE or -m only the holdings of what
// they ask about.
std::vector<Change> shownChanges(const SnapshotModel& before, const SnapshotModel& after,
                                 const std::vector<Change>& changes, const Question& question);

// A change's cells, the same for its text line and its JSON object: a
// process's row (and, for JSON, its command and program), or a file's with
// the pid and FD (a number, a word for a holding besides descriptors, or
// unknown) before it.
struct ChangeCells {
    bool ofProcess = false;
    ProcessCells process;
    Cell command, program;
    Cell pid, fd;
    FileCells file;
};

// The cells of change, of the model it is of, in the words of its system.
void changeCells(const SnapshotModel& model, const Change& change, ChangeCells* cells);

// One line per change: "+" (started, opened) or "-" (ended, closed), a tab,
// then a process's line of the report (PID PPID USER #OPEN PROCESS), or PID,
// FD and a file line (DESC SIZE TYPE ACCESS PATH). With stamp, each line
// begins with it and a tab.
void writeChangesText(const SnapshotModel& before, const SnapshotModel& after,
                      const std::vector<Change>& changes, const std::string& stamp,
                      std::FILE* out);

// A process whose open descriptors grew over a run: its pid, and by how
// many.
struct Growth {
    std::uint32_t pid = 0;
    std::uint32_t grew = 0;
};
struct GrowthCells {
    Cell pid, grew;
};
GrowthCells growthCells(const Growth& growth);

// The GREW line: "GREW", then a tab and "PID:+N" for each.
void writeGrowthText(const std::vector<Growth>& grew, std::FILE* out);

}  // namespace vemo

#endif
