// Lines of the mount table, as the served filesystems and the questions of
// whole filesystems read them.
#include <sys/sysmacros.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mount_table.h"

namespace {

using vemo::MountedFilesystem;

// "id major:minor point type" for a line understood, "-" for one that is not.
std::string described(const MountedFilesystem& mount) {
    return std::to_string(mount.id) + " " + std::to_string(major(mount.device)) + ":" +
           std::to_string(minor(mount.device)) + " " + mount.point + " " + mount.type;
}

TEST(MountTable, Lines) {
    struct Case {
        std::string line;
        std::string expected;
    };
    const Case cases[] = {
        {"22 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw", "22 259:2 / ext4"},
        // Space, tab, newline and backslash are escaped; a short or
        // non-octal escape is text.
        {"40 22 0:45 / /mnt/my\\040disk\\011a\\012b rw - vfat /dev/sdb1 rw",
         "40 0:45 /mnt/my disk\ta\nb vfat"},
        {"41 22 0:46 / /back\\134slash\\08x\\04 rw - tmpfs none rw",
         "41 0:46 /back\\slash\\08x\\04 tmpfs"},
        // The type with its subtype, after no tags or after several.
        {"90 22 0:61 / /home/u/remote rw,nosuid - fuse.sshfs u@host:/ rw",
         "90 0:61 /home/u/remote fuse.sshfs"},
        {"91 22 0:62 /sub /srv rw shared:5 master:1 propagate_from:2 - nfs4 h:/e rw",
         "91 0:62 /srv nfs4"},
        {"36 35 98:0 /mnt1 /mnt2", "-"},
        {"", "-"},
        {"36 35 98:0 /mnt1 /mnt2 rw,noatime master:1", "-"},
        {"36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 -", "-"},
        {"36 35 sda / /mnt rw - ext3 /dev/root rw", "-"},
        // A device past 8 bits of major and minor.
        {"92 22 4095:1048575 / /big rw - xfs /dev/x rw", "92 4095:1048575 /big xfs"},
    };
    std::string table;
    std::vector<std::string> understood;
    for (const Case& c : cases) {
        MountedFilesystem mount;
        EXPECT_EQ(vemo::parseMountLine(c.line, &mount) ? described(mount) : "-", c.expected)
            << c.line;
        table += c.line + "\n";
        if (c.expected != "-")
            understood.push_back(c.expected);
    }
    // The whole table: the lines understood, in order; the last without its
    // newline too.
    table.pop_back();
    std::vector<std::string> read;
    for (const MountedFilesystem& mount : vemo::parseMountTable(table))
        read.push_back(described(mount));
    EXPECT_EQ(read, understood);
}

}  // namespace
