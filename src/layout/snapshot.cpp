/*
 * Turns refused reads into SnapshotFault throws and one-line messages, and supplies the readers
 * whose length is not a fixed field width: list entries, open-ended bytes and NUL-terminated text.
 * Ranges are checked through position(), and the pointers handed back lead into the snapshot
 * buffer itself, so they last only as long as it does.
 */
#include "snapshot.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace vemo {

std::string describe(const SnapshotFault& fault) {
    const char* problem = "";
    switch (fault.kind) {
    case FaultKind::Outside: problem = "lies outside the snapshot"; break;
    case FaultKind::PastEnd: problem = "runs past the end of the snapshot"; break;
    case FaultKind::NoNul: problem = "has no NUL inside the snapshot"; break;
    case FaultKind::Loop: problem = "loops back"; break;
    case FaultKind::Null: problem = "is null"; break;
    }
    char line[160];
    std::snprintf(line, sizeof line, "bad snapshot: %s at 0x%08" PRIx32 " %s",
                  fault.what, fault.address, problem);
    return line;
}

void throwOutside(const Snapshot& snapshot, QSADDR address, const char* what) {
    // The base is compared first because the unsigned subtraction would wrap for a lower address.
    // With base 0x1000 and extent 0x200, address 0x1200 is Outside, while a 4-byte read at 0x11FE
    // is PastEnd.
    if (address < snapshot.base || address - snapshot.base >= snapshot.extent)
        throw SnapshotFault{FaultKind::Outside, what, address};
    throw SnapshotFault{FaultKind::PastEnd, what, address};
}

USHORT readListEntry(const Snapshot& snapshot, QSADDR list, ULONG index,
                     const char* what) {
    // Checked as one range from the list's start, so an index that would
    // wrap the 32-bit address space still counts as running past the end.
    std::uint64_t end = (std::uint64_t(index) + 1) * 2;
    // The cast to ULONG below would cut a larger value: index 0x7FFFFFFF gives 0x100000000, which
    // would become a width of 0 and pass.
    if (end > 0xFFFFFFFFu)
        throw SnapshotFault{FaultKind::PastEnd, what, list};
    std::size_t start = position(snapshot, list, 0, ULONG(end), what);
    return ushortAt(snapshot.pBuffer + start + std::size_t(index) * 2);
}

UCHAR* bytesAt(const Snapshot& snapshot, QSADDR address, ULONG offset,
               std::size_t* available, const char* what) {
    std::size_t start = position(snapshot, address, offset, 1, what);
    *available = snapshot.extent - start;
    return snapshot.pBuffer + start;
}

UCHAR* textAt(const Snapshot& snapshot, QSADDR address, ULONG offset,
              const char* what) {
    std::size_t available = 0;
    UCHAR* text = bytesAt(snapshot, address, offset, &available, what);
    if (!std::memchr(text, 0, available))
        throw SnapshotFault{FaultKind::NoNul, what, address};
    return text;
}

}  // namespace vemo
