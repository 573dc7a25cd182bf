// What an open file's flags, mode bits and link text become in its SFT
// entry.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "file_fields.h"

namespace {

using namespace vemo::linuxhost;

struct ModeCase {
    unsigned flags;
    vemo::USHORT mode;
};

TEST(OpenModeWord, FromFlags) {
    // The expected words add up from parts: 0x0040 in every row, 0, 1 or 2 for the access mode,
    // 0x0080 for O_CLOEXEC and 0x4000 for O_SYNC or O_DSYNC. So O_RDWR with O_DSYNC and O_CLOEXEC
    // gives 0x40C2.
    const ModeCase cases[] = {
        {O_RDONLY, 0x0040},
        {O_WRONLY, 0x0041},
        {O_RDWR, 0x0042},
        {O_RDONLY | O_CLOEXEC, 0x00C0},
        {O_WRONLY | O_SYNC, 0x4041},
        {O_RDWR | O_DSYNC | O_CLOEXEC, 0x40C2},
        // Flags without a counterpart change nothing.
        {O_WRONLY | O_APPEND | O_NONBLOCK | O_LARGEFILE, 0x0041},
        {O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0x0040},
    };
    for (const ModeCase& c : cases)
        EXPECT_EQ(openModeWord(c.flags), c.mode) << std::oct << c.flags;
    EXPECT_EQ(loaderModeWord(), 0x0020);
}

struct AttrCase {
    unsigned statMode;
    std::string link;
    vemo::USHORT attr;
};

TEST(FileAttributes, FromModeAndName) {
    // A directory gives 0x10, no write bit at all 0x01, and a base name starting with a dot 0x02;
    // the read-only directory .cache has all three, 0x13.
    const AttrCase cases[] = {
        {S_IFREG | 0644, "/etc/passwd", 0x00},
        {S_IFDIR | 0755, "/tmp", 0x10},
        {S_IFREG | 0444, "/etc/motd", 0x01},
        // Any write bit makes it writable.
        {S_IFREG | 0402, "/x", 0x00},
        {S_IFREG | 0420, "/x", 0x00},
        {S_IFDIR | 0555, "/home/u/.cache", 0x13},
        {S_IFREG | 0600, "/home/u/.profile", 0x02},
        // Only the base name counts.
        {S_IFREG | 0600, "/home/.u/profile", 0x00},
        {S_IFIFO | 0600, "pipe:[4711]", 0x00},
        {S_IFDIR | 0755, "/", 0x10},
    };
    // The mode and the name each supply their own bits, joined here as one attribute value.
    for (const AttrCase& c : cases)
        EXPECT_EQ(modeAttributes(c.statMode) | nameAttributes(c.link), c.attr) << c.link;
}

TEST(FileSize, LargerThan32BitsIsAllOnes) {
    EXPECT_EQ(clampedSize(0), 0u);
    EXPECT_EQ(clampedSize(0xFFFFFFFEull), 0xFFFFFFFEu);
    // Plain truncation would turn this size into 0 and the next one into 0x456789AB, both
    // believable but wrong.
    EXPECT_EQ(clampedSize(0x100000000ull), 0xFFFFFFFFu);
    EXPECT_EQ(clampedSize(0x123456789ABull), 0xFFFFFFFFu);
}

TEST(SystemName, BackslashesAndNoControlBytes) {
    // Each control byte, 0x7F included, becomes one question mark, so the length stays the same.
    // Bytes from 0x80 up are negative where char is signed and must not be taken for values below
    // 0x20.
    const std::pair<std::string, std::string> cases[] = {
        {"/usr/bin/vi", "\\usr\\bin\\vi"},
        {"socket:[123]", "socket:[123]"},
        {"/tmp/a\nb\tc\x1b[2J\x7f", "\\tmp\\a?b?c?[2J?"},
        {"/tmp/\x01\x1f", "\\tmp\\??"},
        // Bytes of other code pages and the space stay.
        {"/tmp/caf\xc3\xa9 x", "\\tmp\\caf\xc3\xa9 x"},
        {"/tmp/old (deleted)", "\\tmp\\old (deleted)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(systemName(c.first), c.second);
}

}  // namespace
