// Runs a program as a child process and collects what it wrote.
#ifndef VEMO_TEST_RUN_PROGRAM_H
#define VEMO_TEST_RUN_PROGRAM_H

#include <string>
#include <vector>

#include "run_report.h"

namespace fixture {

// Runs program with args, standard input read from the file input, and
// returns its standard output, standard error and exit status (128 plus the
// signal number when a signal ended it). Standard output goes to the
// descriptor standardOutput instead when one is given (and out stays empty).
Outcome runProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::string& input, int standardOutput = -1);

// Runs program with args, its standard input the file input opened by the
// test (so the two share the offset) and its output discarded. Returns how
// far the program read into input; *status is its exit status as above.
long inputReadBy(const std::string& program, const std::vector<std::string>& args,
                 const std::string& input, int* status);

}  // namespace fixture

#endif
