// A program whose reader has gone (a closed pipe, a hung-up terminal) ends
// within a moment, whatever it is doing: a snapshot of a large machine
// takes seconds, and a question may wait on a filesystem, before anything
// is written that would meet the closed pipe.
#ifndef VEMO_OUTPUT_WATCH_H
#define VEMO_OUTPUT_WATCH_H

namespace vemo {

// Watches fd, standard output, on a thread of its own. When its reader
// goes, the program ends as a write would have ended it: by SIGPIPE; where
// SIGPIPE is ignored, quietly with status 0 for an answer of changes
// (quiet), which ends so into head, else with program's one line and 1.
void endWhenOutputCloses(int fd, const char* program, bool quiet);

}  // namespace vemo

#endif
