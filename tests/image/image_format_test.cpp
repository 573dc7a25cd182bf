// The image file format: what the writer produces and the reader accepts at
// the edges of its limits. Rejections are shown end to end in replay_test.
#include <functional>

#include <gtest/gtest.h>

#include "snapshot_image.h"

namespace {

using vemo::ModuleAnswer;
using vemo::parseImage;
using vemo::serializeImage;
using vemo::SnapshotImage;
using vemo::UCHAR;

// The factor 7 is odd, so the low byte of i * 7 + 1 takes all 256 values before it repeats: 1, 8,
// 15 and so on. A buffer read back a few bytes off, or with two neighbours swapped, would not
// compare equal.
std::vector<UCHAR> bufferOf(std::size_t n) {
    std::vector<UCHAR> buffer(n);
    for (std::size_t i = 0; i < n; ++i)
        buffer[i] = UCHAR(i * 7 + 1);
    return buffer;
}

TEST(ImageFormat, WritesTheDocumentedBytes) {
    // The modules are given with 0x0302 first on purpose, since the expected bytes have 0x0201
    // first. The 20 bytes before the buffer are eight of magic, then 0x12345678, the buffer length
    // 32 and the module count 2, each with its low byte first.
    SnapshotImage image{0x12345678, bufferOf(32), {{0x0302, {6, ""}}, {0x0201, {0, "C:\\A"}}}};
    std::vector<UCHAR> expected = {'Q', 'S', 'I', 'M', 'A', 'G', 'E', '1',
                                   0x78, 0x56, 0x34, 0x12, 32, 0, 0, 0, 2, 0, 0, 0};
    expected.insert(expected.end(), image.buffer.begin(), image.buffer.end());
    // Entries in handle order, whatever order they were added in.
    for (UCHAR b : std::vector<UCHAR>{0x01, 0x02, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 'C', ':', '\\', 'A',
                                      0x02, 0x03, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0})
        expected.push_back(b);
    EXPECT_EQ(serializeImage(image), expected);
}

TEST(ImageFormat, ReadsEntriesInAnyOrder) {
    SnapshotImage image{0x10000, bufferOf(32), {{1, {0, "C:\\ONE"}}, {2, {3, ""}}}};
    // The first entry starts at 20 + 32 = 52 and takes 12 bytes plus the six of its path, so it
    // ends at 70. The entry of handle 2 has no path bytes and runs from there to the end.
    std::vector<UCHAR> bytes = serializeImage(image);
    // Swap the two entries: handle 2 first, then handle 1.
    std::vector<UCHAR> first(bytes.begin() + 52, bytes.begin() + 70);
    bytes.erase(bytes.begin() + 52, bytes.begin() + 70);
    bytes.insert(bytes.end(), first.begin(), first.end());
    // Guards the fixed offsets above: the low byte of handle 2 must now be where handle 1 was, or
    // the swap did not cut at an entry's edge.
    ASSERT_EQ(bytes[52], 2);
    SnapshotImage read{0, {}, {}};
    std::string error;
    ASSERT_TRUE(parseImage(bytes, &read, &error)) << error;
    EXPECT_TRUE(read == image);
}

struct Edge {
    const char* name;
    std::function<SnapshotImage()> make;  // made when run: some are large
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const Edge& edge, std::ostream* os) { *os << edge.name; }

class ImageEdges : public testing::TestWithParam<Edge> {};

TEST_P(ImageEdges, ReadsBackWhatWasWritten) {
    const SnapshotImage image = GetParam().make();
    std::vector<UCHAR> bytes = serializeImage(image);
    SnapshotImage read{0, {}, {}};
    std::string error;
    ASSERT_TRUE(parseImage(bytes, &read, &error)) << error;
    EXPECT_EQ(error, "");
    EXPECT_TRUE(read == image);
}

// Module entries for every 16-bit handle: the largest count allowed.
std::map<vemo::USHORT, ModuleAnswer> everyHandle() {
    std::map<vemo::USHORT, ModuleAnswer> modules;
    // The counter is wider than a handle: a 16-bit one would wrap to 0 after 0xFFFF and the loop
    // would not end.
    for (vemo::ULONG handle = 0; handle < vemo::IMAGE_MAX_MODULES; ++handle)
        modules[vemo::USHORT(handle)] = ModuleAnswer{handle, ""};
    return modules;
}

// For the buffer at the top, 0xFFFFFFE0 + 32 is exactly 2^32, so an end computed in 32 bits would
// come out as 0 and seem to lie before the start.
INSTANTIATE_TEST_SUITE_P(
    Limits, ImageEdges,
    testing::Values(
        Edge{"SmallestBuffer", [] { return SnapshotImage{0x10000, bufferOf(32), {}}; }},
        Edge{"LargestBuffer", [] { return SnapshotImage{0, bufferOf(vemo::IMAGE_MAX_BUFFER), {}}; }},
        Edge{"BufferEndingAtTheTopOfTheAddressSpace",
             [] { return SnapshotImage{0xFFFFFFE0, bufferOf(32), {}}; }},
        Edge{"BufferAtAddressZero", [] { return SnapshotImage{0, bufferOf(32), {}}; }},
        Edge{"EmptyPath", [] { return SnapshotImage{0x10000, bufferOf(32), {{1, {0, ""}}}}; }},
        Edge{"LongestPath",
             [] {
                 return SnapshotImage{0x10000, bufferOf(32), {{1, {0, std::string(1023, 'p')}}}};
             }},
        Edge{"PathWithEveryNonNulByte",
             [] {
                 std::string path;
                 // Starts at 1 to leave out NUL, and counts in an int because an unsigned byte
                 // could not reach 256 and end the loop.
                 for (int c = 1; c < 256; ++c)
                     path += char(c);
                 return SnapshotImage{0x10000, bufferOf(32), {{0xFFFF, {0, path}}}};
             }},
        Edge{"FailingResultKeepsItsPath",
             [] { return SnapshotImage{0x10000, bufferOf(32), {{2, {0xFFFFFFFF, "C:\\X"}}}}; }},
        Edge{"MostModules", [] { return SnapshotImage{0x10000, bufferOf(32), everyHandle()}; }}),
    [](const testing::TestParamInfo<Edge>& info) { return info.param.name; });

}  // namespace
