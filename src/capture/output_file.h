// Writes a whole output file so that a half-written one never stands under
// its name.
#ifndef VEMO_OUTPUT_FILE_H
#define VEMO_OUTPUT_FILE_H

#include <string>
#include <vector>

#include "DosQProc.h"

namespace vemo {

// Writes bytes to standard output for "-", else to a new file in name's
// directory that then replaces name. On failure nothing is left behind but
// what name held before; returns false with a one-line *error.
bool writeOutputFile(const std::string& name, const std::vector<UCHAR>& bytes,
                     std::string* error);

}  // namespace vemo

#endif
