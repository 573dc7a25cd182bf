// Snapshot image files: a saved snapshot buffer, its base address and the
// module-name answers, so that a snapshot taken on one machine can be
// reported on another.
#ifndef VEMO_SNAPSHOT_IMAGE_H
#define VEMO_SNAPSHOT_IMAGE_H

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "DosQProc.h"
#include "module_answer.h"

namespace vemo {

// Limits of a valid image.
const ULONG IMAGE_MIN_BUFFER = 32;        // the pointer record
const ULONG IMAGE_MAX_BUFFER = 0x4000000;  // the largest buffer the report asks for
const ULONG IMAGE_MAX_MODULES = 0x10000;
const ULONG IMAGE_MAX_PATH = 1023;         // a path and its NUL fill the report's 1024 bytes
// The largest valid image file: header, buffer and every module entry with
// the longest path. A reader need never take in more than one byte beyond.
const std::size_t IMAGE_MAX_FILE =
    20 + std::size_t(IMAGE_MAX_BUFFER) + std::size_t(IMAGE_MAX_MODULES) * (12 + IMAGE_MAX_PATH);

struct SnapshotImage {
    ULONG base;                              // snapshot address of buffer[0]
    std::vector<UCHAR> buffer;               // the snapshot's extent
    std::map<USHORT, ModuleAnswer> modules;  // module-name answers by handle
};

inline bool operator==(const SnapshotImage& a, const SnapshotImage& b) {
    return a.base == b.base && a.buffer == b.buffer && a.modules == b.modules;
}

// Reads an image file's bytes. On a malformed file returns false and sets
// *error to one line naming what is wrong and its byte offset.
bool parseImage(const std::vector<UCHAR>& bytes, SnapshotImage* image,
                std::string* error);

// The bytes of the image file for image: module entries in handle order.
// For an image within the limits above and without a NUL in a path,
// parseImage gives the same image back.
std::vector<UCHAR> serializeImage(const SnapshotImage& image);

}  // namespace vemo

#endif
