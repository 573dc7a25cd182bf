/*
 * Turns one live snapshot into what an image file holds, in two separate ways. captureSnapshot
 * keeps the raw OS/2 buffer with its base address and adds the module names, which it must ask of
 * the kernel; captureModel serializes the model that a source collects. Both return false with a
 * reason in *error.
 */
#include "capture.h"

#include <set>

#include "model_image.h"
#include "snapshot_request.h"
#include "snapshot_tables.h"

namespace vemo {

bool captureSnapshot(Os2KernelServices& platform, SnapshotImage* image, std::string* error) {
    SnapshotBuffer buffer;
    if (!takeSnapshot(platform, &buffer, error))
        return false;
    Snapshot snapshot{buffer.block.get(), buffer.place.base, buffer.place.extent};
    SnapshotTables tables;
    try {
        // Decoded only to find the module handles; the image keeps the raw bytes. A fault returns
        // before *image is touched.
        decodeSnapshot(snapshot, &tables);
    } catch (const SnapshotFault& fault) {
        *error = describe(fault);
        return false;
    }
    image->base = snapshot.base;
    image->buffer.assign(snapshot.pBuffer, snapshot.pBuffer + snapshot.extent);
    image->modules.clear();
    std::set<USHORT> handles;
    for (const ProcessRow& process : tables.processes)
        handles.insert(process.hMte);
    // The index is itself the handle; the set asks once for a module found in both places.
    for (ULONG hmte = 0; hmte < tables.libraryHandles.size(); ++hmte)
        if (tables.libraryHandles[hmte])
            handles.insert(USHORT(hmte));
    for (USHORT hmte : handles) {
        // As large a buffer as the report offers.
        UCHAR path[1024];
        APIRET rc = platform.queryModuleName(hmte, sizeof path, path);
        path[sizeof path - 1] = 0;
        // A failed query is kept with its code and an empty name rather than ending the capture.
        image->modules[hmte] =
            ModuleAnswer{rc, rc == NO_ERROR ? std::string(reinterpret_cast<char*>(path)) : ""};
    }
    return true;
}

bool captureModel(SnapshotSource& source, std::vector<UCHAR>* image, std::string* error) {
    SnapshotModel model;
    if (!source.collect(&model, error))
        return false;
    std::string why;
    if (!modelFitsImage(model, &why)) {
        *error = "the snapshot cannot be kept as an image: " + why;
        return false;
    }
    *image = serializeModelImage(model);
    return true;
}

}  // namespace vemo
