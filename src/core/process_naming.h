// The name a process line shows: the base name of its program's path.
#ifndef VEMO_PROCESS_NAMING_H
#define VEMO_PROCESS_NAMING_H

#include "DosQProc.h"

namespace vemo {

// Case rules: only "A" to "Z" have a lower case, under every code page.
inline bool isUpper(UCHAR c) { return c >= 0x41 && c <= 0x5A; }
inline UCHAR fold(UCHAR c) { return isUpper(c) ? UCHAR(c + 0x20) : c; }

// Writes into name (as large as path) the text after path's last backslash,
// cut at its last dot unless that dot is its first character, lower-cased.
void baseName(const UCHAR* path, UCHAR* name);

}  // namespace vemo

#endif
