// What changed, as vemo --since, vemo-replay --since and vemo --watch ask:
// two snapshots compared, or one every interval until interrupted.
#ifndef VEMO_CHANGE_RUNS_H
#define VEMO_CHANGE_RUNS_H

#include <cstdint>
#include <cstdio>

#include "answer.h"
#include "snapshot_model.h"
#include "snapshot_source.h"

namespace vemo {

struct ChangeRun {
    const char* program = "vemo";
    bool json = false;    // NDJSON: one object per change per line
    double seconds = 1;   // --watch: between snapshots
    std::uint32_t count = 0;  // --watch: this many intervals; 0, until interrupted
};

// The changes from before to after that question lets through. Status 0
// once written, 1 when the output fails (not for a reader that went away),
// 2 for snapshots of two systems. Snapshots of two hosts or two boots are
// compared as such, which a line on err says.
int writeChangesSince(const SnapshotModel& before, const SnapshotModel& after,
                      const Question& question, const ChangeRun& run, std::FILE* out,
                      std::FILE* err);

// Large blocks are mapped and unmapped whole, so that a run's size stays
// that of two snapshots however long it runs: the allocator would
// otherwise raise its threshold as they are freed and keep them, in pieces,
// in each reader thread's arena.
void mapLargeBlocks();

// Ends the program by signal, as it would have ended had no handler taken
// it, so that its caller sees how it ended.
void endBySignal(int signal);

// A snapshot now, then the changes every run.seconds, each interval's
// lines stamped with its time, until SIGINT or SIGTERM or run.count
// intervals; then a line of the processes whose descriptor count grew.
// Keeps two models at a time.
int watchChanges(SnapshotSource& source, const Question& question, const ChangeRun& run,
                 std::FILE* out, std::FILE* err);

}  // namespace vemo

#endif
