// The one request per run: the core owns the buffer and grows it while the
// platform says the snapshot does not fit.
#ifndef VEMO_SNAPSHOT_REQUEST_H
#define VEMO_SNAPSHOT_REQUEST_H

#include <memory>
#include <string>

#include "DosQProc.h"
#include "os2_kernel_services.h"

namespace vemo {

const ULONG QS_REQUEST_MASK = 0x21F;
const ULONG SNAPSHOT_BUFFER_SIZE = 0x20000;
// A busy system can outgrow the first buffer; the request is repeated with
// twice the size up to this one.
const ULONG SNAPSHOT_BUFFER_LIMIT = 0x4000000;

struct SnapshotBuffer {
    std::unique_ptr<UCHAR[]> block;
    SnapshotPlace place{0, 0};
};

// A block of cb bytes from the heap, or null.
UCHAR* allocateSnapshotBuffer(ULONG cb);

// Takes one snapshot into *buffer, its blocks from allocate. On failure
// returns false with *error saying, in one sentence, what failed.
bool takeSnapshot(Os2KernelServices& platform, SnapshotBuffer* buffer, std::string* error,
                  UCHAR* (*allocate)(ULONG cb) = allocateSnapshotBuffer);

}  // namespace vemo

#endif
