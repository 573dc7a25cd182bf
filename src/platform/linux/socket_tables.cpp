#include "socket_tables.h"

#include <fcntl.h>
#include <sys/xattr.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "proc_files.h"
#include "socket_words.h"
#include "unix_peers.h"

namespace vemo {
namespace linuxhost {
namespace {

// The kernel's TCP states, 1 to 12, in their order; UDP uses two of them.
SocketState inetState(unsigned long state) {
    return state >= 1 && state <= 12 ? SocketState(state) : SocketState::Unknown;
}

// Splits a line at spaces; at most most fields.
std::vector<std::string> fieldsOf(const char* line, std::size_t length, std::size_t most) {
    std::vector<std::string> fields;
    std::size_t at = 0;
    // Text after the last field asked for is dropped, not joined to that field, which is why
    // parseUnixLine has to find the path by itself.
    while (fields.size() < most) {
        while (at < length && line[at] == ' ')
            ++at;
        if (at == length)
            break;
        std::size_t start = at;
        while (at < length && line[at] != ' ')
            ++at;
        fields.emplace_back(line + start, at - start);
    }
    return fields;
}

// Reads count hex digits of text starting at from. It fails when the text is too short, when a
// character is left unparsed or when count is 0, so callers can probe a field without measuring it
// first. *value may be written even on failure.
bool hexNumber(const std::string& text, std::size_t from, std::size_t count, unsigned long* value) {
    if (from + count > text.size())
        return false;
    std::string digits = text.substr(from, count);
    char* end = nullptr;
    *value = std::strtoul(digits.c_str(), &end, 16);
    return *end == 0 && !digits.empty();
}

// "ADDRESS:PORT" as the table gives it: the address as the words the
// kernel holds, each printed as a number of this machine's byte order.
bool endpoint(const std::string& text, bool v6, SocketAddress* address) {
    std::size_t words = v6 ? 4 : 1;
    SocketAddress read;
    read.family = v6 ? 6 : 4;
    for (std::size_t w = 0; w < words; ++w) {
        unsigned long value;
        if (!hexNumber(text, w * 8, 8, &value))
            return false;
        std::uint32_t word = std::uint32_t(value);
        std::memcpy(read.bytes + 4 * w, &word, 4);
    }
    unsigned long port;
    if (text.size() != words * 8 + 5 || text[words * 8] != ':' ||
        !hexNumber(text, words * 8 + 1, 4, &port))
        return false;
    read.port = std::uint16_t(port);
    *address = read;
    return true;
}

// An end as the path column writes it, "10.0.0.1:80" or "[::1]:80".
std::string endText(const SocketAddress& address) {
    const std::string text = addressText(address);
    return (address.family == 6 ? "[" + text + "]:" : text + ":") + std::to_string(address.port);
}

bool isUnset(const SocketAddress& address) {
    bool unset = address.port == 0;
    for (std::uint8_t byte : address.bytes)
        unset = unset && byte == 0;
    return unset;
}

SocketState unixState(unsigned long flags, unsigned long state) {
    const unsigned long ACCEPTING = 0x10000;  // listening for connections
    if (flags & ACCEPTING)
        return SocketState::Listen;
    switch (state) {
    case 0: return SocketState::Free;
    case 1: return SocketState::Unconnected;
    case 2: return SocketState::Connecting;
    case 3: return SocketState::Connected;
    case 4: return SocketState::Disconnecting;
    default: return SocketState::Unknown;
    }
}

// Inodes of sockets still to be named. 0 is not put in, so it can stand for "no socket" in
// lookups.
typedef std::unordered_set<std::uint64_t> Wanted;

// Reads one table of netDir, naming the wanted sockets it lists.
template <typename Parse>
void readTable(int netDir, const char* name, Parse parse, Wanted* wanted, SystemFacts* system) {
    std::string text;
    // The emptiness test comes first, so once the last wanted socket is found the remaining tables
    // are not even opened.
    if (wanted->empty() || !readFileAt(netDir, name, &text))
        return;
    std::uint64_t inode = 0;
    SocketFacts socket;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        // The order matters: erase runs for a parsed line even if its name is empty, which strikes
        // netlink and packet sockets off without storing anything for them. As erase gives 0 for
        // an inode already gone, the first line that lists a socket wins. Reusing the moved-from
        // socket is fine because a successful parse sets both its kind and its name.
        if (parse(text.data() + at, end - at, &inode, &socket) && wanted->erase(inode) &&
            !socket.name.empty())
            system->sockets[inode] = std::move(socket);
        at = end + 1;
    }
}

// A netlink or packet socket: found, to be shown by its own name.
bool parseUnnamedLine(const char* line, std::size_t length, std::uint64_t* inode,
                      SocketFacts* socket) {
    // The inode is the last column in both tables though their other columns differ, so the line
    // is read from its end, past any padding. The heading ends in a word, not a number, and is
    // refused below.
    std::size_t end = length;
    while (end > 0 && line[end - 1] == ' ')
        --end;
    std::size_t start = end;
    while (start > 0 && line[start - 1] != ' ')
        --start;
    if (start == end)
        return false;
    char* after = nullptr;
    std::string last(line + start, end - start);
    *inode = std::strtoull(last.c_str(), &after, 10);
    if (*after != 0 || *inode == 0)
        return false;
    socket->kind = LinuxKind::Socket;
    socket->name.clear();
    return true;
}

// The inode of a namespace's link text, "net:[4026531840]"; 0 for other text.
std::uint64_t namespaceInode(const std::string& link) {
    const std::string prefix = "net:[";
    if (link.compare(0, prefix.size(), prefix) != 0 || link.empty() || link.back() != ']')
        return 0;
    return std::strtoull(link.c_str() + prefix.size(), nullptr, 10);
}

// Every TCP socket the tables list, by its namespace and its local and
// remote ends: whether or not a process read here holds it, so that a
// connection's other end is known also where only one end's process is
// read (-p).
typedef std::map<std::tuple<std::uint64_t, std::string, std::string>, std::uint64_t> Ends;

// An end as the two ends of one connection name it: an IPv4 address mapped
// into IPv6 (::ffff:127.0.0.1, a dual-stack listener's accepted end) as
// the IPv4 end it talks to names it (127.0.0.1). The bytes of family,
// address and port.
std::string endKey(const SocketAddress& end) {
    static const std::uint8_t MAPPED[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    SocketAddress key = end;
    if (end.family == 6 && std::memcmp(end.bytes, MAPPED, sizeof MAPPED) == 0) {
        key = SocketAddress();
        key.family = 4;
        std::memcpy(key.bytes, end.bytes + 12, 4);
        key.port = end.port;
    }
    std::string bytes(1, char(key.family));
    bytes.append(reinterpret_cast<const char*>(key.bytes), sizeof key.bytes);
    bytes.push_back(char(key.port >> 8));
    bytes.push_back(char(key.port & 0xff));
    return bytes;
}

// A TCP socket with a remote end: one end of a connection.
bool isConnection(const SocketFacts& socket) {
    return (socket.kind == LinuxKind::Tcp || socket.kind == LinuxKind::Tcp6) &&
           socket.ends.remote.family != 0;
}

// Each TCP connection's two ends, in the same namespace: a socket's peer is
// the one whose ends are its own swapped.
void pairConnections(const Ends& byEnds, SystemFacts* system) {
    for (auto& [inode, socket] : system->sockets) {
        if (!isConnection(socket))
            continue;
        auto other = byEnds.find(std::make_tuple(socket.netns, endKey(socket.ends.remote),
                                                 endKey(socket.ends.local)));
        if (other != byEnds.end() && other->second != inode)
            socket.peer = other->second;
    }
}

void readTables(int netDir, Wanted* wanted, SystemFacts* system, std::uint64_t netns, Ends* ends) {
    Wanted before = *wanted;
    // Unix sockets are the most common; the rest only while any is left,
    // the TCP tables last: reading them walks every bucket of their hash,
    // which takes milliseconds however few sockets there are. Netlink and
    // packet sockets are looked up only so as not to walk it for them.
    readTable(netDir, "unix", parseUnixLine, wanted, system);
    readTable(netDir, "netlink", parseUnnamedLine, wanted, system);
    readTable(netDir, "packet", parseUnnamedLine, wanted, system);
    const struct {
        const char* name;
        InetTable table;
    } inet[] = {{"udp", InetTable::Udp},
                {"udp6", InetTable::Udp6},
                {"tcp", InetTable::Tcp},
                {"tcp6", InetTable::Tcp6}};
    for (const auto& t : inet) {
        InetTable table = t.table;
        readTable(
            netDir, t.name,
            [table, netns, ends](const char* line, std::size_t length, std::uint64_t* inode,
                                 SocketFacts* s) {
                if (!parseInetLine(table, line, length, inode, s))
                    return false;
                if (*inode && isConnection(*s))
                    ends->emplace(std::make_tuple(netns, endKey(s->ends.local),
                                                  endKey(s->ends.remote)),
                                  *inode);
                return true;
            },
            wanted, system);
    }
    for (std::uint64_t inode : before) {
        auto found = system->sockets.find(inode);
        if (!wanted->count(inode) && found != system->sockets.end())
            found->second.netns = netns;
    }
}

// Sockets no table lists (unbound ones, mostly) still tell their protocol:
// one look through the first descriptor that holds each.
void readProtocols(int procDir, Wanted* wanted, SystemFacts* system) {
    const std::string proc = "/proc/self/fd/" + std::to_string(procDir) + "/";
    for (const ProcessFacts& p : system->processes) {
        for (const DescriptorFacts& d : p.descriptors) {
            if (wanted->empty())
                return;
            std::uint64_t inode = socketInode(p.descriptors.linkOf(d));
            if (!wanted->erase(inode))
                continue;
            std::string path = proc + std::to_string(p.task) + "/fd/" + std::to_string(d.fd);
            char name[32];
            ssize_t length = getxattr(path.c_str(), "system.sockprotoname", name, sizeof name - 1);
            if (length <= 0)
                continue;
            name[length] = 0;
            LinuxKind kind = protocolKind(name);
            if (kind != LinuxKind::Socket) {
                SocketFacts& socket = system->sockets[inode];
                socket.kind = kind;
                socket.name = std::string(p.descriptors.linkOf(d));
            }
        }
    }
}

}  // namespace

LinuxKind protocolKind(const char* name) {
    static const struct {
        const char* name;
        LinuxKind kind;
    } KINDS[] = {{"TCP", LinuxKind::Tcp},   {"TCPv6", LinuxKind::Tcp6}, {"UDP", LinuxKind::Udp},
                 {"UDPv6", LinuxKind::Udp6}, {"UNIX", LinuxKind::Unix}};
    for (const auto& k : KINDS) {
        if (std::strcmp(name, k.name) == 0)
            return k.kind;
    }
    return LinuxKind::Socket;
}

bool parseInetLine(InetTable table, const char* line, std::size_t length, std::uint64_t* inode,
                   SocketFacts* socket) {
    // sl local remote st tx:rx tr:when retrnsmt uid timeout inode
    std::vector<std::string> fields = fieldsOf(line, length, 10);
    if (fields.size() < 10 || fields[0].empty() || fields[0].back() != ':')
        return false;
    bool v6 = table == InetTable::Tcp6 || table == InetTable::Udp6;
    SocketAddress local, remote;
    unsigned long state = 0;
    char* end = nullptr;
    *inode = std::strtoull(fields[9].c_str(), &end, 10);
    if (!endpoint(fields[1], v6, &local) || !endpoint(fields[2], v6, &remote) ||
        !hexNumber(fields[3], 0, 2, &state) || *end != 0 || *inode == 0)
        return false;
    switch (table) {
    case InetTable::Tcp: socket->kind = LinuxKind::Tcp; break;
    case InetTable::Tcp6: socket->kind = LinuxKind::Tcp6; break;
    case InetTable::Udp: socket->kind = LinuxKind::Udp; break;
    case InetTable::Udp6: socket->kind = LinuxKind::Udp6; break;
    }
    // A UDP socket has no connection to close: without a peer it is
    // unconnected, as ss says.
    const unsigned long CLOSE = 7;
    const bool udp = table == InetTable::Udp || table == InetTable::Udp6;
    const bool remoteUnset = isUnset(remote);
    socket->ends = SocketEnds();
    socket->ends.listed = true;
    socket->ends.state = udp && state == CLOSE ? SocketState::UdpUnconnected : inetState(state);
    socket->ends.local = local;
    if (!remoteUnset)
        socket->ends.remote = remote;
    socket->boundPath.clear();
    socket->name = std::string("state=") + socketStateWord(socket->ends.state) +
                   " laddr=" + endText(local);
    if (!remoteUnset)
        socket->name += " raddr=" + endText(remote);
    return true;
}

bool parseUnixLine(const char* line, std::size_t length, std::uint64_t* inode,
                   SocketFacts* socket) {
    // Num: RefCount Protocol Flags Type St Inode[ Path]
    std::vector<std::string> fields = fieldsOf(line, length, 7);
    unsigned long flags = 0, type = 0, state = 0;
    if (fields.size() < 7 || fields[0].empty() || fields[0].back() != ':' ||
        !hexNumber(fields[3], 0, fields[3].size(), &flags) ||
        !hexNumber(fields[4], 0, fields[4].size(), &type) ||
        !hexNumber(fields[5], 0, fields[5].size(), &state))
        return false;
    char* end = nullptr;
    *inode = std::strtoull(fields[6].c_str(), &end, 10);
    if (*end != 0 || *inode == 0)
        return false;
    // The path is the rest of the line after the inode and one space; it
    // may hold spaces.
    std::size_t at = 0;
    for (int f = 0; f < 7; ++f) {
        while (at < length && line[at] == ' ')
            ++at;
        while (at < length && line[at] != ' ')
            ++at;
    }
    socket->kind = LinuxKind::Unix;
    socket->ends = SocketEnds();
    socket->ends.listed = true;
    socket->ends.state = unixState(flags, state);
    socket->ends.unixType = type <= 0xff ? std::uint8_t(type) : 0;
    socket->boundPath.clear();
    if (at + 1 < length)
        socket->boundPath.assign(line + at + 1, length - at - 1);
    socket->name = std::string("state=") + socketStateWord(socket->ends.state);
    if (!socket->boundPath.empty())
        socket->name += " path=" + socket->boundPath;
    socket->name += std::string(" type=") + unixTypeWord(socket->ends.unixType);
    return true;
}

void readSocketTables(int procDir, SystemFacts* system, const QuestionScope& scope) {
    Wanted wanted;
    for (const ProcessFacts& p : system->processes) {
        for (const DescriptorFacts& d : p.descriptors) {
            std::uint64_t inode = socketInode(p.descriptors.linkOf(d));
            if (inode && (scope.whole || (d.object.known &&
                                          scope.mayMatch(d.object.device, d.object.inode))))
                wanted.insert(inode);
        }
    }
    if (wanted.empty())
        return;
    std::unordered_set<std::string> namespacesRead;
    Ends ends;
    std::string own;
    if (readLinkAt(procDir, "self/ns/net", &own)) {
        namespacesRead.insert(own);
        system->netns = namespaceInode(own);
    }
    {
        Fd net(openAt(procDir, "net", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (net.get() >= 0)
            readTables(net.get(), &wanted, system, system->netns, &ends);
    }
    // Sockets of other namespaces (containers), through one holder each.
    for (const ProcessFacts& p : system->processes) {
        if (wanted.empty())
            break;
        bool holdsWanted = false;
        for (const DescriptorFacts& d : p.descriptors)
            holdsWanted = holdsWanted || wanted.count(socketInode(p.descriptors.linkOf(d)));
        std::string space;
        std::string task = std::to_string(p.task);
        if (!holdsWanted || !readLinkAt(procDir, (task + "/ns/net").c_str(), &space) ||
            !namespacesRead.insert(space).second)
            continue;
        Fd net(openAt(procDir, (task + "/net").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (net.get() >= 0)
            readTables(net.get(), &wanted, system, namespaceInode(space), &ends);
    }
    readProtocols(procDir, &wanted, system);
    pairConnections(ends, system);
    readUnixPeers(system);
}

}  // namespace linuxhost
}  // namespace vemo
