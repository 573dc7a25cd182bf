#include "linux_facts.h"

#include <cstdlib>
#include <cstring>
#include <tuple>

namespace vemo {
namespace linuxhost {

const char PATH_TOO_LONG[] = "(path too long)";
const char PATH_UNREADABLE[] = "(path unreadable)";

LinkKind linkKind(const std::string& link) {
    auto startsWith = [&link](const char* prefix) {
        return link.compare(0, std::strlen(prefix), prefix) == 0;
    };
    if (!link.empty() && link[0] == '/')
        return LinkKind::Path;
    if (startsWith("pipe:["))
        return LinkKind::Pipe;
    if (startsWith("socket:["))
        return LinkKind::Socket;
    if (startsWith("anon_inode:"))
        return LinkKind::AnonInode;
    return LinkKind::Other;
}

std::uint64_t socketInode(const std::string& link) {
    if (linkKind(link) != LinkKind::Socket)
        return 0;
    return std::strtoull(link.c_str() + 8, nullptr, 10);
}

// Objects with a path are one object by device and inode (hard links too);
// the others by their link text, since anonymous objects share an inode.
bool byInode(const DescriptorFacts& d) { return d.object.known && !objectInLink(d.link); }

// The order of objects: what cannot change while the snapshot is taken.
int compareObjects(const DescriptorFacts& a, const DescriptorFacts& b) {
    bool inodeA = byInode(a), inodeB = byInode(b);
    if (inodeA != inodeB)
        return inodeA ? -1 : 1;
    if (inodeA) {
        auto ka = std::make_tuple(a.object.device, a.object.inode);
        auto kb = std::make_tuple(b.object.device, b.object.inode);
        return ka < kb ? -1 : kb < ka ? 1 : 0;
    }
    int c = a.link.compare(b.link);
    if (c != 0)
        return c < 0 ? -1 : 1;
    auto ka = std::make_tuple(!a.hasObjectId, a.objectId);
    auto kb = std::make_tuple(!b.hasObjectId, b.objectId);
    return ka < kb ? -1 : kb < ka ? 1 : 0;
}

}  // namespace linuxhost
}  // namespace vemo
