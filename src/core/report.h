// The report of a snapshot model: the process table, each process with the
// open files it holds in its own right, then the open files no listed
// process accounts for. How each line reads follows the model's convention.
#ifndef VEMO_REPORT_H
#define VEMO_REPORT_H

#include <cstdint>
#include <cstdio>
#include <vector>

#include "attribution.h"
#include "snapshot_model.h"

namespace vemo {

// Writes the report of model to out. Errors go to err as one line that
// begins with program. Returns the exit status: 0, or 1 when the report
// could not be written.
int writeReport(const SnapshotModel& model, std::FILE* out, std::FILE* err, const char* program);

// Writes the report's lines, its attribution and second table decided.
void writeReportLines(const SnapshotModel& model, const Attribution& attribution,
                      const std::vector<std::uint32_t>& unlisted, std::FILE* out);

// The report's lines in each system's own layout.
void writeOs2Report(const SnapshotModel& model, const Attribution& attribution,
                    const std::vector<std::uint32_t>& unlisted, std::FILE* out);
void writeLinuxReport(const SnapshotModel& model, const Attribution& attribution,
                      const std::vector<std::uint32_t>& unlisted, std::FILE* out);

}  // namespace vemo

#endif
