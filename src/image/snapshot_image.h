// Snapshot image files: a saved snapshot buffer, its base address and the
// module-name answers, so that a snapshot taken on one machine can be
// reported on another.
#ifndef VEMO_SNAPSHOT_IMAGE_H
#define VEMO_SNAPSHOT_IMAGE_H

#include <map>
#include <string>
#include <vector>

#include "DosQProc.h"
#include "replay_platform.h"

namespace vemo {

struct SnapshotImage {
    ULONG base;                              // snapshot address of buffer[0]
    std::vector<UCHAR> buffer;               // the snapshot's extent
    std::map<USHORT, ModuleAnswer> modules;  // module-name answers by handle
};

// Reads an image file's bytes. On a malformed file returns false and sets
// *error to one line naming what is wrong and its byte offset.
bool parseImage(const std::vector<UCHAR>& bytes, SnapshotImage* image,
                std::string* error);

// The bytes of the image file for image.
std::vector<UCHAR> serializeImage(const SnapshotImage& image);

}  // namespace vemo

#endif
