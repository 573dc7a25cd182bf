#include "capture.h"

#include <cstddef>
#include <cstdio>
#include <set>

#include "chains.h"
#include "vemo.h"

namespace vemo {
namespace {

std::set<USHORT> namedHandles(const Snapshot& s) {
    std::set<USHORT> handles;
    for (ChainSearch<ProcessChain> walk(s, ProcessChain::first(s)); !walk.atEnd(); walk.advance())
        handles.insert(readUshort(s, walk.record(), offsetof(qsPrec_t, hMte), PROCESS_RECORD));
    for (ChainSearch<LibraryChain> walk(s, LibraryChain::first(s)); !walk.atEnd(); walk.advance())
        handles.insert(readUshort(s, walk.record(), offsetof(qsLrec_t, hmte), LIBRARY_RECORD));
    return handles;
}

}  // namespace

bool captureSnapshot(Platform& platform, SnapshotImage* image, std::string* error) {
    SnapshotBuffer buffer;
    if (!takeSnapshot(platform, &buffer, error))
        return false;
    Snapshot snapshot{buffer.block.get(), buffer.place.base, buffer.place.extent};
    image->base = snapshot.base;
    image->buffer.assign(snapshot.pBuffer, snapshot.pBuffer + snapshot.extent);
    image->modules.clear();
    try {
        for (USHORT hmte : namedHandles(snapshot)) {
            // As large a buffer as the report offers.
            UCHAR path[1024];
            APIRET rc = platform.queryModuleName(hmte, sizeof path, path);
            path[sizeof path - 1] = 0;
            image->modules[hmte] =
                ModuleAnswer{rc, rc == NO_ERROR ? std::string(reinterpret_cast<char*>(path)) : ""};
        }
    } catch (const SnapshotFault& fault) {
        *error = describe(fault);
        return false;
    }
    return true;
}

}  // namespace vemo
