/*
 * Turns the bytes of an image file into a SnapshotImage and back. parseImage runs one ImageReader
 * over the header, the buffer and the module entries, and stops at the first failure;
 * parseImageHeader runs the same header check alone. The reader's u16, u32 and take don't check
 * bounds, so a need for the same bytes has to come before each of them. The image is built in a
 * local and moved out only when complete, so a failed parse leaves *image as it was.
 */
#include "snapshot_image.h"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

namespace vemo {
namespace {

const char MAGIC[] = "QSIMAGE1";
// Leaves out the NUL that ends the literal.
const std::size_t MAGIC_SIZE = 8;

// Reads the image front to back; every failure names the byte offset where
// the reader stood.
class ImageReader {
public:
    ImageReader(const std::vector<UCHAR>& bytes, std::string* error)
        : bytes_(bytes), error_(error) {}

    std::size_t offset() const { return offset_; }
    // Can't wrap below zero as long as need guards each read, since offset_ then never passes the
    // end.
    std::size_t remaining() const { return bytes_.size() - offset_; }

    // Compares against what is left instead of adding width to offset_, a sum that could wrap
    // where size_t has 32 bits.
    bool need(std::size_t width, const std::string& what) {
        if (remaining() >= width)
            return true;
        return fail("file too short for " + what);
    }

    // Assembled byte by byte, so neither the host's byte order nor alignment matters: 78 56 34 12
    // gives 0x12345678.
    ULONG u32() {
        const UCHAR* p = &bytes_[offset_];
        offset_ += 4;
        return ULONG(p[0]) | ULONG(p[1]) << 8 | ULONG(p[2]) << 16 | ULONG(p[3]) << 24;
    }

    USHORT u16() {
        const UCHAR* p = &bytes_[offset_];
        offset_ += 2;
        return USHORT(p[0] | p[1] << 8);
    }

    // Unlike indexing, data() + offset_ is valid at the very end too, as for an empty path in the
    // last entry. The pointer refers into bytes_ and lives no longer than that vector's storage.
    const UCHAR* take(std::size_t width) {
        const UCHAR* p = bytes_.data() + offset_;
        offset_ += width;
        return p;
    }

    void moveTo(std::size_t offset) { offset_ = offset; }

    bool fail(const std::string& what) { return failAt(what, offset_); }

    // For a value already read, where offset_ is past the field: callers pass the field's own
    // position.
    bool failAt(const std::string& what, std::size_t offset) {
        *error_ = what + " at byte offset " + std::to_string(offset);
        return false;
    }

private:
    const std::vector<UCHAR>& bytes_;
    std::string* error_;
    std::size_t offset_ = 0;
};

std::string hex(ULONG value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08" PRIX32, value);
    return text;
}

std::string entryName(ULONG index) { return "module entry " + std::to_string(index); }

bool readMagic(ImageReader& reader, const std::vector<UCHAR>& bytes) {
    // A short file that does not even begin like an image is one of
    // another kind, not a cut-off image.
    std::size_t present = std::min(bytes.size(), MAGIC_SIZE);
    // Compares only the bytes present: "QSI" alone passes here and then fails as too short, while
    // "QSX" is bad magic. An empty file skips memcmp, as its data() may be null.
    if (present != 0 && std::memcmp(bytes.data(), MAGIC, present) != 0)
        return reader.fail("bad magic");
    if (!reader.need(MAGIC_SIZE, "the magic"))
        return false;
    reader.take(MAGIC_SIZE);
    return true;
}

// An entry is 12 fixed bytes (handle, reserved, result, path length) followed by the path without
// a NUL.
bool readModule(ImageReader& reader, ULONG index, SnapshotImage* image) {
    std::size_t start = reader.offset();
    const std::string entry = entryName(index);
    if (!reader.need(2, "the handle of " + entry))
        return false;
    USHORT hmte = reader.u16();
    if (!reader.need(2, "the reserved field of " + entry))
        return false;
    if (reader.u16() != 0)
        return reader.failAt("reserved field of " + entry + " is not 0", reader.offset() - 2);
    if (!reader.need(4, "the result of " + entry))
        return false;
    APIRET rc = reader.u32();
    if (!reader.need(4, "the path length of " + entry))
        return false;
    ULONG length = reader.u32();
    if (length > IMAGE_MAX_PATH)
        return reader.failAt("path length " + std::to_string(length) + " of " + entry +
                                 " is over " + std::to_string(IMAGE_MAX_PATH),
                             reader.offset() - 4);
    if (!reader.need(length, "the path of " + entry))
        return false;
    std::size_t pathStart = reader.offset();
    const UCHAR* path = reader.take(length);
    // Points at the NUL itself: in a path starting at offset 100, a NUL at index 3 is reported at
    // 103.
    if (const void* nul = std::memchr(path, 0, length))
        return reader.failAt("NUL inside the path of " + entry,
                             pathStart + std::size_t(static_cast<const UCHAR*>(nul) - path));
    // Has to precede the assignment, which would silently replace the earlier answer. The offset
    // given is the start of the repeating entry.
    if (image->modules.count(hmte))
        return reader.failAt(entry + " repeats handle " + std::to_string(hmte), start);
    image->modules[hmte] = ModuleAnswer{rc, std::string(path, path + length)};
    return true;
}

// Lowest byte first, the order u32 reads.
void put32(std::vector<UCHAR>& bytes, ULONG value) {
    for (int k = 0; k < 4; ++k)
        bytes.push_back(UCHAR(value >> (8 * k)));
}

void put16(std::vector<UCHAR>& bytes, USHORT value) {
    bytes.push_back(UCHAR(value));
    bytes.push_back(UCHAR(value >> 8));
}

bool readHeader(ImageReader& reader, const std::vector<UCHAR>& bytes, ImageHeader* header) {
    if (!readMagic(reader, bytes))
        return false;
    if (!reader.need(4, "the base"))
        return false;
    header->base = reader.u32();
    if (!reader.need(4, "the buffer length"))
        return false;
    header->length = reader.u32();
    if (header->length < IMAGE_MIN_BUFFER || header->length > IMAGE_MAX_BUFFER)
        return reader.failAt("buffer length " + std::to_string(header->length) +
                                 " is outside " + std::to_string(IMAGE_MIN_BUFFER) + " to " +
                                 std::to_string(IMAGE_MAX_BUFFER),
                             reader.offset() - 4);
    // Added in 64 bits, since a 32-bit sum would wrap and pass. A buffer may end exactly at the
    // top: base 0xFFFFFFE0 with length 32 is accepted, base 0xFFFFFFE1 is not.
    if (std::uint64_t(header->base) + header->length > 0x100000000u)
        return reader.failAt("buffer of " + std::to_string(header->length) + " bytes at base " +
                                 hex(header->base) + " runs past the 32-bit address space",
                             reader.offset() - 4);
    if (!reader.need(4, "the module count"))
        return false;
    header->count = reader.u32();
    if (header->count > IMAGE_MAX_MODULES)
        return reader.failAt("module count " + std::to_string(header->count) + " is over " +
                                 std::to_string(IMAGE_MAX_MODULES),
                             reader.offset() - 4);
    return true;
}

}  // namespace

bool beginsWithImageMagic(const std::vector<UCHAR>& bytes) {
    return bytes.size() >= MAGIC_SIZE && std::memcmp(bytes.data(), MAGIC, MAGIC_SIZE) == 0;
}

bool parseImageHeader(const std::vector<UCHAR>& bytes, ImageHeader* header, std::string* error) {
    ImageReader reader(bytes, error);
    return readHeader(reader, bytes, header);
}

std::size_t smallestImage(const ImageHeader& header) {
    // The 12 is the fixed part of a module entry, as readModule takes it. With a header that
    // passed readHeader, this sum and the one in largestImage fit a 32-bit size_t.
    return IMAGE_HEADER_SIZE + std::size_t(header.length) + std::size_t(header.count) * 12;
}

std::size_t largestImage(const ImageHeader& header) {
    return IMAGE_HEADER_SIZE + std::size_t(header.length) +
           std::size_t(header.count) * (12 + IMAGE_MAX_PATH);
}

bool parseImage(const std::vector<UCHAR>& bytes, SnapshotImage* image, std::string* error) {
    ImageReader reader(bytes, error);
    SnapshotImage parsed{0, {}, {}};
    ImageHeader header;
    if (!readHeader(reader, bytes, &header))
        return false;
    parsed.base = header.base;
    ULONG length = header.length;
    ULONG count = header.count;
    // Checked before the copy, so a header announcing a large buffer allocates nothing unless the
    // file holds those bytes.
    if (!reader.need(length, "the buffer image of " + std::to_string(length) + " bytes"))
        return false;
    const UCHAR* buffer = reader.take(length);
    parsed.buffer.assign(buffer, buffer + length);
    for (ULONG index = 0; index < count; ++index) {
        if (!readModule(reader, index, &parsed))
            return false;
    }
    // The module count alone ends the loop, so leftover bytes are noticed only here.
    if (reader.remaining() != 0)
        return reader.fail("bytes after the last module entry");
    *image = std::move(parsed);
    return true;
}

// Checks no limits itself: an image outside them is still written, but parseImage refuses it.
std::vector<UCHAR> serializeImage(const SnapshotImage& image) {
    std::vector<UCHAR> bytes(MAGIC, MAGIC + MAGIC_SIZE);
    put32(bytes, image.base);
    put32(bytes, ULONG(image.buffer.size()));
    put32(bytes, ULONG(image.modules.size()));
    bytes.insert(bytes.end(), image.buffer.begin(), image.buffer.end());
    for (const auto& module : image.modules) {
        put16(bytes, module.first);
        // The reserved field, which readModule requires to be 0.
        put16(bytes, 0);
        put32(bytes, module.second.rc);
        put32(bytes, ULONG(module.second.path.size()));
        bytes.insert(bytes.end(), module.second.path.begin(), module.second.path.end());
    }
    return bytes;
}

}  // namespace vemo
