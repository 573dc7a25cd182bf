// The name a process line shows: the base name of its program's path.
#ifndef VEMO_PROCESS_NAMING_H
#define VEMO_PROCESS_NAMING_H

#include "DosQProc.h"
#include "case_rules.h"

namespace vemo {

// Writes into name (as large as path) the text after path's last backslash,
// cut at its last dot unless that dot is its first character, lower-cased.
void baseName(const UCHAR* path, UCHAR* name);

}  // namespace vemo

#endif
