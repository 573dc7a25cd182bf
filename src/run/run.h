// The run from a source of snapshots to the report, the same for every
// system: which process has which file open, who holds a file and what a
// process holds.
#ifndef VEMO_RUN_H
#define VEMO_RUN_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "answer.h"
#include "snapshot_source.h"

namespace vemo {

// A process an answer names: its pid and the name the report shows.
struct AnsweredProcess {
    std::uint32_t pid;
    std::string name;
    // When it started (Linux: clock ticks after boot), which tells it from
    // a later process given its pid; hasStartTime false where unknown.
    bool hasStartTime = false;
    std::uint64_t startTime = 0;
};

struct RunOptions {
    const char* program = "vemo";  // begins every message
    // Names the snapshot in messages about it (an image file); empty for
    // the live system.
    std::string snapshotName;
    bool json = false;
    bool pidsOnly = false;  // -t: the answer's pids alone, ascending, once each
    // Where given, called with the answer's processes in place of writing
    // the answer (-k); its status is the run's.
    std::function<int(const std::vector<AnsweredProcess>&)> act;
};

// The processes of an answer, ascending by pid, each pid once.
std::vector<AnsweredProcess> answeredProcesses(const SnapshotModel& model, const Answer& answer);

// Takes one snapshot from source, checked whole, and writes the answer to
// question to out. Errors go to err as lines that begin with the program's
// name; a snapshot that breaks its layout gets no answer at all, and one
// that names nothing (no holder of any FILE, no process selected) gets a
// line on err that says so and nothing on out. Returns the exit status: 0,
// or 1 on failure or when the answer names nothing.
int vemo(SnapshotSource& source, const Question& question, const RunOptions& options,
         std::FILE* out, std::FILE* err);

// The report alone.
int vemo(SnapshotSource& source, std::FILE* out, std::FILE* err, const char* program = "vemo");

}  // namespace vemo

#endif
