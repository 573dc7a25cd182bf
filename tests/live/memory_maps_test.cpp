// A process's maps: the files it names, once each, with the access of all
// their mappings.
#include <sys/sysmacros.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "memory_maps.h"

namespace {

using namespace vemo::linuxhost;

// Each object as "major:minor inode access range path".
std::vector<std::string> objectsOf(const std::string& maps) {
    std::vector<MappedObject> objects;
    parseMaps(maps.data(), maps.size(), &objects);
    std::vector<std::string> lines;
    // The path comes last because it may hold spaces or be empty; an object without one leaves a
    // line ending in a space.
    for (const MappedObject& o : objects)
        lines.push_back(std::to_string(major(o.device)) + ":" + std::to_string(minor(o.device)) +
                        " " + std::to_string(o.inode) + " " + std::to_string(o.access) + " " +
                        o.range + " " + o.path);
    return lines;
}

TEST(MemoryMaps, FilesOnceEach) {
    // The third mapping of cat comes after other files' lines, so finding duplicates cannot rest
    // on neighbouring lines alone. The heap and vdso lines, with device and inode zero, must yield
    // no object. The last line ends without a newline and must still be read.
    const std::string maps =
        "55d0c0a00000-55d0c0a02000 r--p 00000000 fd:01 1311 /usr/bin/cat\n"
        "55d0c0a02000-55d0c0a07000 r-xp 00002000 fd:01 1311 /usr/bin/cat\n"
        "55d0c1a00000-55d0c1a21000 rw-p 00000000 00:00 0                          [heap]\n"
        "7f0000000000-7f0000001000 rw-s 00000000 00:05 4242 /dev/zero (deleted)\n"
        "7f0000001000-7f0000002000 r--p 00000000 103:02 77 /home/a b/libx.so\n"
        "7f0000002000-7f0000003000 rw-p 00001000 103:02 77 /home/a b/libx.so\n"
        "7f0000003000-7f0000004000 r--s 00000000 fd:01 1311 /usr/bin/cat\n"
        "7f0000004000-7f0000005000 rw-s 00000000 00:01 99 /memfd:pool (deleted)\n"
        "7ffc00000000-7ffc00001000 r-xp 00000000 00:00 0                          [vdso]\n"
        "7ffc00001000-7ffc00002000 r--p 00000000 fd:01 5";
    // Objects stand in the order of their first mapping and keep that mapping's range. Maps give
    // device numbers in hexadecimal, these strings in decimal: fd:01 becomes 253:1 and 103:02
    // becomes 259:2. Access is 1 for cat, whose r-xp mapping adds nothing, and 3 for the shared
    // rw-s mappings.
    EXPECT_EQ(objectsOf(maps),
              (std::vector<std::string>{
                  // Read; a private writable mapping writes nothing back.
                  "253:1 1311 1 55d0c0a00000-55d0c0a02000 /usr/bin/cat",
                  "0:5 4242 3 7f0000000000-7f0000001000 /dev/zero (deleted)",
                  "259:2 77 1 7f0000001000-7f0000002000 /home/a b/libx.so",
                  "0:1 99 3 7f0000004000-7f0000005000 /memfd:pool (deleted)",
                  // A file maps names without a path.
                  "253:1 5 1 7ffc00001000-7ffc00002000 ",
              }));
    // Empty text is valid input and yields no objects.
    EXPECT_EQ(objectsOf(""), std::vector<std::string>{});
}

}  // namespace
