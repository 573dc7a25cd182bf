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
const std::size_t IMAGE_HEADER_SIZE = 20;

// The header: magic, base, buffer length, module count.
struct ImageHeader {
    ULONG base;
    ULONG length;  // of the buffer
    ULONG count;   // of module entries
};

// Checks the header at the start of bytes, which may hold just the header
// or less (a file that ends there). The same one-line *error as parseImage.
bool parseImageHeader(const std::vector<UCHAR>& bytes, ImageHeader* header, std::string* error);

// True when bytes begin with the whole magic of a snapshot image.
bool beginsWithImageMagic(const std::vector<UCHAR>& bytes);

// The sizes of the smallest and of the largest file with this header: module
// entries with empty paths, or all with the longest. A reader need never
// take in more than one byte beyond the largest.
std::size_t smallestImage(const ImageHeader& header);
std::size_t largestImage(const ImageHeader& header);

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
