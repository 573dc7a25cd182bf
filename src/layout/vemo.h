// The report: which process has which system file open.
#ifndef VEMO_VEMO_H
#define VEMO_VEMO_H

#include <cstdio>

#include "platform.h"
#include "snapshot_source.h"

namespace vemo {

// Takes one snapshot through platform, checks it whole and writes the
// report to out. Errors go to err as one line that begins with program;
// a snapshot that breaks its layout gets no report at all. Returns the exit
// status: 0, or 1 on failure.
int vemo(Platform& platform, std::FILE* out, std::FILE* err, const char* program = "vemo");

// The same for any source of snapshot models.
int vemo(SnapshotSource& source, std::FILE* out, std::FILE* err, const char* program = "vemo");

}  // namespace vemo

#endif
