// An answer for a terminal: written whole into a scratch file, then laid
// out in aligned columns. Output that goes anywhere else keeps its tabs.
#ifndef VEMO_TERMINAL_OUTPUT_H
#define VEMO_TERMINAL_OUTPUT_H

#include <cstdio>
#include <functional>

namespace vemo {

// Whether out is a terminal.
bool isTerminal(std::FILE* out);

// Runs write on a scratch file, then writes what it wrote to out in aligned
// columns. Returns write's status; 1 where out or the scratch file fails,
// said on err in one line.
int writeAligned(const char* program, std::FILE* out, std::FILE* err,
                 const std::function<int(std::FILE*)>& write);

}  // namespace vemo

#endif
