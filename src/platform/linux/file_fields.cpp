/*
 * Converts Linux flags, mode bits, sizes and link texts to fields of a system file table entry,
 * each function from its argument alone.
 */
#include "file_fields.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace vemo {
namespace linuxhost {

USHORT openModeWord(unsigned flags) {
    USHORT mode = MODE_DENY_NONE;
    // Access mode 3 reaches the default and shows as read.
    switch (flags & O_ACCMODE) {
    case O_WRONLY: mode |= MODE_ACCESS_WRITE; break;
    case O_RDWR: mode |= MODE_ACCESS_READ_WRITE; break;
    default: mode |= MODE_ACCESS_READ; break;
    }
    if (flags & O_CLOEXEC)
        mode |= MODE_NO_INHERIT;
    // O_SYNC includes O_DSYNC: either makes every write synchronous.
    if (flags & O_DSYNC)
        mode |= MODE_WRITE_THROUGH;
    return mode;
}

USHORT modeAttributes(unsigned statMode) {
    USHORT attr = 0;
    if (S_ISDIR(statMode))
        attr |= ATTR_DIRECTORY;
    // All three write bits must be clear: 0444 gets the bit, 0464 does not.
    if ((statMode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        attr |= ATTR_READ_ONLY;
    return attr;
}

USHORT nameAttributes(const std::string& link) {
    std::string::size_type slash = link.rfind('/');
    std::string::size_type base = slash == std::string::npos ? 0 : slash + 1;
    // The size check covers a link ending in "/", whose base name is empty: for "/", base and size
    // are both 1.
    return base < link.size() && link[base] == '.' ? ATTR_HIDDEN : 0;
}

ULONG clampedSize(std::uint64_t size) {
    return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : ULONG(size);
}

std::string systemName(const std::string& link) {
    std::string name = link;
    for (char& c : name) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (c == '/')
            c = '\\';
        else if ((byte >= 0x01 && byte <= 0x1F) || byte == 0x7F)
            c = '?';
    }
    return name;
}

}  // namespace linuxhost
}  // namespace vemo
