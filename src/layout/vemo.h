// The report: which process has which system file open; and the answers
// to who holds a file and what a process holds.
#ifndef VEMO_VEMO_H
#define VEMO_VEMO_H

#include <cstdio>
#include <string>

#include "answer.h"
#include "platform.h"
#include "snapshot_source.h"

namespace vemo {

struct RunOptions {
    const char* program = "vemo";  // begins every message
    // Names the snapshot in messages about it (an image file); empty for
    // the live system.
    std::string snapshotName;
    bool json = false;  // only where the build has JSON output (VEMO_JSON)
};

// Takes one snapshot from source, checked whole, and writes the answer to
// question to out. Errors go to err as lines that begin with the program's
// name; a snapshot that breaks its layout gets no answer at all. Returns
// the exit status: 0, or 1 on failure or when the answer names nothing
// (no holder of any FILE, none of the --pid processes).
int vemo(SnapshotSource& source, const Question& question, const RunOptions& options,
         std::FILE* out, std::FILE* err);
int vemo(Platform& platform, const Question& question, const RunOptions& options, std::FILE* out,
         std::FILE* err);

// The report alone.
int vemo(Platform& platform, std::FILE* out, std::FILE* err, const char* program = "vemo");
int vemo(SnapshotSource& source, std::FILE* out, std::FILE* err, const char* program = "vemo");

}  // namespace vemo

#endif
