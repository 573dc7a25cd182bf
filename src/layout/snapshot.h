// Bounds-checked access to a snapshot buffer. Every read and write of the
// snapshot goes through position(), the one translation from a snapshot
// address to a place in the buffer; fields are assembled byte by byte, so
// nothing is read unaligned or through a punned pointer.
#ifndef VEMO_SNAPSHOT_H
#define VEMO_SNAPSHOT_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "DosQProc.h"

namespace vemo {

struct Snapshot {
    UCHAR* pBuffer;  // first byte of the snapshot
    ULONG base;      // snapshot address of pBuffer[0]
    ULONG extent;    // number of bytes that hold the snapshot
};

enum class FaultKind {
    Outside,     // the address itself is below the base or past the extent
    PastEnd,     // the address is inside, but what is read there runs past the extent
    NoNul,       // a path has no NUL before the end of the extent
    Loop,        // a chain comes back to a record it has already passed
    Null,        // a chain that must go on names the null address
};

// A break of the layout's invariants, found where the report reads.
struct SnapshotFault {
    FaultKind kind;
    const char* what;  // what was being read: "process record", "handle list", ...
    QSADDR address;    // the record, list or path that the fault concerns
};

// One line, without the line end, naming the fault and its address.
std::string describe(const SnapshotFault& fault);

// Throws the fault for a read at address that position() refused.
[[noreturn]] void throwOutside(const Snapshot& snapshot, QSADDR address, const char* what);

// Buffer position of the width bytes at address + offset. Throws
// SnapshotFault unless they all lie inside the extent. Inline: every field
// the report reads comes through here.
inline std::size_t position(const Snapshot& snapshot, QSADDR address, ULONG offset,
                            ULONG width, const char* what) {
    std::uint64_t start = std::uint64_t(address - snapshot.base) + offset;
    if (address < snapshot.base || start + width > snapshot.extent)
        throwOutside(snapshot, address, what);
    return std::size_t(start);
}

// The little-endian fields at p, a buffer position that position() gave
// (or one inside a range it checked).
inline ULONG ulongAt(const UCHAR* p) {
    return ULONG(p[0]) | ULONG(p[1]) << 8 | ULONG(p[2]) << 16 | ULONG(p[3]) << 24;
}
inline USHORT ushortAt(const UCHAR* p) { return USHORT(p[0] | p[1] << 8); }

inline ULONG readUlong(const Snapshot& snapshot, QSADDR address, ULONG offset,
                       const char* what) {
    return ulongAt(snapshot.pBuffer + position(snapshot, address, offset, 4, what));
}

inline USHORT readUshort(const Snapshot& snapshot, QSADDR address, ULONG offset,
                         const char* what) {
    return ushortAt(snapshot.pBuffer + position(snapshot, address, offset, 2, what));
}

inline UCHAR readUchar(const Snapshot& snapshot, QSADDR address, ULONG offset,
                       const char* what) {
    return snapshot.pBuffer[position(snapshot, address, offset, 1, what)];
}

// Entry index of the 16-bit list at address; the whole list up to and
// including that entry must lie inside the extent.
USHORT readListEntry(const Snapshot& snapshot, QSADDR list, ULONG index,
                     const char* what);

// The NUL-terminated text at address + offset, checked to end inside the
// extent.
UCHAR* textAt(const Snapshot& snapshot, QSADDR address, ULONG offset,
              const char* what);

// The bytes from address + offset to the end of the extent, for readers that
// stop early (at a NUL or a mismatch) and must not demand a NUL they never
// reach.
UCHAR* bytesAt(const Snapshot& snapshot, QSADDR address, ULONG offset,
               std::size_t* available, const char* what);

}  // namespace vemo

#endif
