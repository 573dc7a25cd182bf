// vemo --top: the live view on a terminal, a snapshot every interval.
#ifndef VEMO_TOP_RUN_H
#define VEMO_TOP_RUN_H

#include <cstdio>

#include "answer.h"
#include "snapshot_source.h"

namespace vemo {

// Whether standard input and output are both a terminal, which the view
// needs.
bool topHasTerminal();

// Runs the view of source until q, SIGINT or SIGTERM; the terminal is
// given back as it was in every case. Status 0 after q; 1 where a snapshot
// fails, 2 where the terminal cannot be driven, each said on err once the
// terminal is restored. A signal ends the program by that signal.
int runTop(SnapshotSource& source, const Question& question, double seconds, std::FILE* err);

}  // namespace vemo

#endif
