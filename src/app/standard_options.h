// --help and --version, answered alike by every program.
#ifndef VEMO_STANDARD_OPTIONS_H
#define VEMO_STANDARD_OPTIONS_H

namespace vemo {

// When the only argument is --help or --version, writes the usage or the
// line "PROGRAM VERSION" to standard output, sets *status (0, or 1 when
// standard output cannot be written) and returns true.
bool answerStandardOption(int argc, char** argv, const char* program, const char* usage,
                          int* status);

}  // namespace vemo

#endif
