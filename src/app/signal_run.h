// -k: a signal sent to every process of an answer but this one, each
// confirmed first on the terminal with --ask.
#ifndef VEMO_SIGNAL_RUN_H
#define VEMO_SIGNAL_RUN_H

#include <cstdio>
#include <vector>

#include "run.h"

namespace vemo {

struct SignalRun {
    int signal = 0;    // its number
    bool ask = false;  // ask on /dev/tty before each
};

// Sends the signal; writes "PID<TAB>SIGNAL<TAB>PROCESS" to out for each
// process signalled, and a line to err for each that could not be, with
// the reason. Status 0 when every process asked about was signalled (or
// passed over at --ask), 1 when one could not be, or none was answered.
int signalProcesses(const std::vector<AnsweredProcess>& processes, const SignalRun& run,
                    std::FILE* out, std::FILE* err);

}  // namespace vemo

#endif
