/*
 * Runs a loop of allocating, querying and judging that ends with a filled block and its place in
 * the caller's buffer, or with an empty block and an error sentence.
 */
#include "snapshot_request.h"

#include <cinttypes>
#include <cstdio>
#include <new>

namespace vemo {

std::string Os2KernelServices::describeFailure(APIRET rc) const {
    char line[64];
    std::snprintf(line, sizeof line, "snapshot request failed with result %" PRIu32, rc);
    return line;
}

// Exhaustion gives null instead of an exception, which takeSnapshot turns into its error text.
UCHAR* allocateSnapshotBuffer(ULONG cb) { return new (std::nothrow) UCHAR[cb]; }

bool takeSnapshot(Os2KernelServices& platform, SnapshotBuffer* buffer, std::string* error,
                  UCHAR* (*allocate)(ULONG cb)) {
    char line[100];
    // Sizes run from 0x20000 by doubling to 0x4000000, ten attempts at most, so cb cannot wrap.
    for (ULONG cb = SNAPSHOT_BUFFER_SIZE;; cb *= 2) {
        // The smaller buffer goes before the larger one is asked for.
        buffer->block.reset();
        // The block is freed with delete[], so allocate must return memory from new[].
        buffer->block.reset(allocate(cb));
        if (!buffer->block) {
            std::snprintf(line, sizeof line,
                          "cannot allocate a snapshot buffer of %" PRIu32 " bytes", cb);
            *error = line;
            return false;
        }
        APIRET rcApi = platform.querySysState(QS_REQUEST_MASK, 0, 0, 0, buffer->block.get(), cb,
                                              &buffer->place);
        // An extent above cb would describe bytes beyond the block, so NO_ERROR alone is not
        // enough.
        if (rcApi == NO_ERROR && buffer->place.extent <= cb)
            return true;
        if (rcApi == NO_ERROR) {
            std::snprintf(line, sizeof line,
                          "the snapshot source claims %" PRIu32 " bytes of a %" PRIu32
                          "-byte buffer", buffer->place.extent, cb);
            *error = line;
        } else if (rcApi != ERROR_BUFFER_OVERFLOW || cb >= SNAPSHOT_BUFFER_LIMIT) {
            *error = platform.describeFailure(rcApi);
        } else {
            continue;
        }
        buffer->block.reset();
        return false;
    }
}

}  // namespace vemo
