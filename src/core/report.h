// The report of a snapshot model: the process table, each process with the
// open files it holds in its own right, then the open files no listed
// process accounts for. How each line reads follows the model's convention.
#ifndef VEMO_REPORT_H
#define VEMO_REPORT_H

#include <cstdio>

#include "snapshot_model.h"

namespace vemo {

// Writes the report of model to out. Errors go to err as one line that
// begins with program. Returns the exit status: 0, or 1 when the report
// could not be written.
int writeReport(const SnapshotModel& model, std::FILE* out, std::FILE* err, const char* program);

}  // namespace vemo

#endif
