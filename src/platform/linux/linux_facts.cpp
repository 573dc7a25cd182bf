#include "linux_facts.h"

#include <cstdlib>
#include <cstring>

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

}  // namespace linuxhost
}  // namespace vemo
