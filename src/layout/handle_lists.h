// Where the handle lists end, measured for all processes at once: lists
// may share or overlap their entries, and each byte is read at most once.
#ifndef VEMO_HANDLE_LISTS_H
#define VEMO_HANDLE_LISTS_H

#include <vector>

#include "DosQProc.h"

namespace vemo {

struct ListExtent {
    ULONG start;     // buffer position of entry 0, inside the extent
    USHORT cFH;      // entries at most
    USHORT length;   // out: entries before the first 0 or 0xFFFF, at most cFH
    bool pastEnd;    // out: the list runs past the end of the extent
};

// Measures every list of lists in the extent bytes[0, extent). Returns a
// number no entry of any list exceeds.
USHORT measureHandleLists(const UCHAR* bytes, ULONG extent, std::vector<ListExtent>* lists);

}  // namespace vemo

#endif
