// Lines of the kernel's socket tables and what a socket's line in the
// report makes of them.
#include <arpa/inet.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "linux_lines.h"
#include "socket_tables.h"
#include "socket_text.h"
#include "socket_words.h"

namespace {

using namespace vemo::linuxhost;

// "KIND name" for a line understood, "-" for one that is not.
std::string inet(InetTable table, const std::string& line) {
    // Both results are made anew for each line, so what one case leaves behind can't show up in
    // the next. The string that comes back joins inode, kind word and name, and one comparison
    // checks all three.
    std::uint64_t inode = 0;
    SocketFacts socket;
    if (!parseInetLine(table, line.data(), line.size(), &inode, &socket))
        return "-";
    return std::to_string(inode) + " " + vemo::linuxKindWord(std::uint32_t(socket.kind)) + " " +
           socket.name;
}

// Unix sockets have a single table, so no table is passed. The answer has the same form as inet's.
std::string unixLine(const std::string& line) {
    std::uint64_t inode = 0;
    SocketFacts socket;
    if (!parseUnixLine(line.data(), line.size(), &inode, &socket))
        return "-";
    return std::to_string(inode) + " " + vemo::linuxKindWord(std::uint32_t(socket.kind)) + " " +
           socket.name;
}

// The columns between a line's state and its inode: queues, timer, retransmits, uid and timeout.
// The space at the end lets a case append its inode directly.
const std::string TAIL = " 00000000:00000000 00:00000000 00000000     0        0 ";

TEST(SocketTables, InetLines) {
    struct Case {
        InetTable table;
        std::string line;
        std::string expected;
    };
    // An all-zero remote end is left out of the name, while an all-zero local one is written.
    // State 07 depends on the table: UNCONN for UDP, close for TCP. The time-wait line comes
    // twice, refused with inode 0 and understood with inode 9. Near the end, G is not a hex digit,
    // and an eight-digit address is too short for the IPv6 table.
    const Case cases[] = {
        {InetTable::Tcp, "   0: 0100007F:AEB5 0100007F:1F90 01" + TAIL + "77 1 0 20 4 30 10 -1",
         "77 TCP state=established laddr=127.0.0.1:44725 raddr=127.0.0.1:8080"},
        {InetTable::Tcp, "   1: 00000000:0016 00000000:0000 0A" + TAIL + "12 1 0 100 0 0 10 0",
         "12 TCP state=listen laddr=0.0.0.0:22"},
        // A connection going away still has its remote end.
        {InetTable::Tcp, "   2: 0A00020F:C350 08080808:01BB 06" + TAIL + "0",
         "-"},
        {InetTable::Tcp, "   2: 0A00020F:C350 08080808:01BB 06" + TAIL + "9 1",
         "9 TCP state=time-wait laddr=15.2.0.10:50000 raddr=8.8.8.8:443"},
        {InetTable::Tcp6,
         "   0: 00000000000000000000000001000000:1F90 00000000000000000000000000000000:0000 0A" +
             TAIL + "55 1",
         "55 TCPv6 state=listen laddr=[::1]:8080"},
        {InetTable::Tcp6,
         "   1: 0000000000000000FFFF00000100007F:1F90 0000000000000000FFFF00000100007F:D431 01" +
             TAIL + "56 1",
         "56 TCPv6 state=established laddr=[::ffff:127.0.0.1]:8080 "
         "raddr=[::ffff:127.0.0.1]:54321"},
        // UDP without a peer is unconnected; with one, established.
        {InetTable::Udp, "  10: 00000000:0044 00000000:0000 07" + TAIL + "88 2 0",
         "88 UDP state=UNCONN laddr=0.0.0.0:68"},
        {InetTable::Udp6,
         "  11: 000080FE00000000FF0000000100005E:0222 00000000000000000000000000000000:0000 07" +
             TAIL + "89 2 0",
         "89 UDPv6 state=UNCONN laddr=[fe80::ff:5e00:1]:546"},
        {InetTable::Udp, "  12: 0100007F:A000 0100007F:0035 01" + TAIL + "90 2 0",
         "90 UDP state=established laddr=127.0.0.1:40960 raddr=127.0.0.1:53"},
        // A TCP socket bound but neither listening nor connected stays closed.
        {InetTable::Tcp, "   3: 0100007F:A001 00000000:0000 07" + TAIL + "91 1",
         "91 TCP state=close laddr=127.0.0.1:40961"},
        // The heading, a short line, and addresses not as the kernel writes them.
        {InetTable::Tcp,
         "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
         "timeout inode",
         "-"},
        {InetTable::Tcp, "   0: 0100007F:1F90", "-"},
        {InetTable::Tcp, "   0: 0100007G:1F90 00000000:0000 0A" + TAIL + "1", "-"},
        {InetTable::Tcp6, "   0: 0100007F:1F90 00000000:0000 0A" + TAIL + "1", "-"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(inet(c.table, c.line), c.expected) << c.line;
}

// The protocol names the kernel gives sockets, those the report has a
// type for and some it has not.
TEST(SocketTables, ProtocolKinds) {
    // Names must match whole and in case: UDPLITE is not taken for UDP, and lower-case tcp falls
    // to SOCK, as the empty name does.
    const struct {
        const char* name;
        const char* kind;
    } cases[] = {{"TCP", "TCP"},      {"TCPv6", "TCPv6"}, {"UDP", "UDP"},   {"UDPv6", "UDPv6"},
                 {"UNIX", "UNIX"},    {"NETLINK", "SOCK"}, {"PACKET", "SOCK"}, {"UDPLITE", "SOCK"},
                 {"tcp", "SOCK"},     {"", "SOCK"}};
    for (const auto& c : cases)
        EXPECT_STREQ(vemo::linuxKindWord(std::uint32_t(protocolKind(c.name))), c.kind) << c.name;
}

// The columns are those of the heading among the cases: Num, RefCount, Protocol, Flags, Type, St,
// Inode, Path.
TEST(SocketTables, UnixLines) {
    struct Case {
        std::string line;
        std::string expected;
    };
    // Listening comes from the flags, not from St: the first and third lines both have St 01, but
    // only the first has flag 00010000. Types 0001, 0002 and 0005 give stream, dgram and
    // seqpacket. A line without a path is still understood and its name has no path field, and a
    // path keeps its spaces. The last line stops before St and inode, so it is refused.
    const Case cases[] = {
        {"0000000000000000: 00000002 00000000 00010000 0001 01 20013 /run/dbus/system_bus_socket",
         "20013 UNIX state=listen path=/run/dbus/system_bus_socket type=stream"},
        {"0000000000000000: 00000003 00000000 00000000 0001 03 20014",
         "20014 UNIX state=connected type=stream"},
        {"0000000000000000: 00000002 00000000 00000000 0002 01  9021 @/abstract name",
         "9021 UNIX state=unconnected path=@/abstract name type=dgram"},
        {"0000000000000000: 00000003 00000000 00000000 0005 03 31337 /run/a.sock",
         "31337 UNIX state=connected path=/run/a.sock type=seqpacket"},
        {"Num       RefCount Protocol Flags    Type St Inode Path", "-"},
        {"0000000000000000: 00000003 00000000 00000000 0001", "-"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(unixLine(c.line), c.expected) << c.line;
}

// The ends read back from the words (as a replay does) are the ends kept
// typed: a socket answers the same live and replayed.
struct ReadBack {
    // Everything is kept as text so that a test can compare with literals. The two addresses are
    // written as address, space, port.
    std::string state, local, remote, path, type;
    bool hasRemote = false;
};

// Parses the socket's name again and compares each end with the typed one in socket.ends, then
// returns the parsed ends as words.
ReadBack readBack(const SocketFacts& socket) {
    vemo::SocketEnds e;
    std::size_t pathStart = 0, pathLength = 0;
    // EXPECT is needed here because gtest's ASSERT macros return without a value and don't compile
    // in a function that returns one. After a failed read the comparisons below still run.
    EXPECT_TRUE(vemo::readSocketText(socket.name.data(), socket.name.size(), &e, &pathStart,
                                     &pathLength))
        << socket.name;
    EXPECT_TRUE(socket.ends.listed);
    EXPECT_EQ(e.state, socket.ends.state) << socket.name;
    EXPECT_EQ(e.local.family, socket.ends.local.family) << socket.name;
    // All 16 bytes are compared whatever the family, so for IPv4 the bytes past the first four
    // must agree as well.
    EXPECT_EQ(std::memcmp(e.local.bytes, socket.ends.local.bytes, 16), 0) << socket.name;
    EXPECT_EQ(e.local.port, socket.ends.local.port) << socket.name;
    EXPECT_EQ(e.remote.family, socket.ends.remote.family) << socket.name;
    EXPECT_EQ(std::memcmp(e.remote.bytes, socket.ends.remote.bytes, 16), 0) << socket.name;
    EXPECT_EQ(e.remote.port, socket.ends.remote.port) << socket.name;
    EXPECT_EQ(e.unixType, socket.ends.unixType) << socket.name;
    // The reader gives the path as a start and length within the name, not as a string of its own.
    EXPECT_EQ(socket.name.substr(pathStart, pathLength), socket.boundPath);
    ReadBack read;
    read.state = vemo::socketStateWord(e.state);
    read.local = vemo::addressText(e.local) + " " + std::to_string(e.local.port);
    // Family 0 stands for an end that is not there.
    read.hasRemote = e.remote.family != 0;
    read.remote = vemo::addressText(e.remote) + " " + std::to_string(e.remote.port);
    read.path = socket.name.substr(pathStart, pathLength);
    read.type = vemo::unixTypeWord(e.unixType);
    return read;
}

// One socket is filled by three parses in turn, so the checks also show that a parse clears what
// the last one left: the UDP line must lose the TCP remote end, and the Unix line the UDP local
// end.
TEST(SocketTables, TextReadsBackIntoItsEndpoints) {
    std::uint64_t inode = 0;
    SocketFacts socket;
    const std::string tcp6 =
        "   1: 0000000000000000FFFF00000100007F:1F90 0000000000000000FFFF00000100007F:D431 01" +
        TAIL + "56 1";
    ASSERT_TRUE(parseInetLine(InetTable::Tcp6, tcp6.data(), tcp6.size(), &inode, &socket));
    ReadBack e = readBack(socket);
    EXPECT_EQ(e.state, "established");
    EXPECT_TRUE(e.hasRemote);
    EXPECT_EQ(e.local, "::ffff:127.0.0.1 8080");
    EXPECT_EQ(e.remote, "::ffff:127.0.0.1 54321");

    // FFFF is the highest port, 65535.
    const std::string udp = "  10: 00000000:FFFF 00000000:0000 07" + TAIL + "88 2 0";
    ASSERT_TRUE(parseInetLine(InetTable::Udp, udp.data(), udp.size(), &inode, &socket));
    e = readBack(socket);
    EXPECT_EQ(e.state, "UNCONN");
    EXPECT_EQ(e.local, "0.0.0.0 65535");
    EXPECT_FALSE(e.hasRemote);

    // The path itself contains " type=", the same text that begins the field after it. The reader
    // has to end the path at the last one, or it would give /run/my app and a wrong type.
    const std::string unixSocket =
        "0000000000000000: 00000002 00000000 00010000 0001 01 20013 /run/my app type=x.sock";
    ASSERT_TRUE(parseUnixLine(unixSocket.data(), unixSocket.size(), &inode, &socket));
    e = readBack(socket);
    EXPECT_EQ(e.state, "listen");
    EXPECT_EQ(e.path, "/run/my app type=x.sock");
    EXPECT_EQ(e.type, "stream");
    EXPECT_EQ(socket.ends.local.family, 0);
}

// The path column's addresses are written as this system's own address
// printing writes them.
TEST(SocketTables, AddressesAsTheSystemPrintsThem) {
    // The zero runs differ in place and length: at the start, in the middle, at the end, two of
    // equal length, and a longer one after a shorter. The others probe when the last four bytes
    // are written as dotted IPv4.
    const char* const ADDRESSES[] = {
        "::",          "::1",          "::2",           "1::",          "2001:db8::1",
        "2001:db8:0:0:1:0:0:1",        "2001:0:0:1::1", "fe80::1:0:0:0", "1:2:3:4:5:6:7:8",
        "::ffff:10.0.0.1",             "::ffff:0.0.0.0", "::10.0.0.1",  "::ffff:0:10.0.0.1",
        "0:0:0:0:0:1:10.0.0.1",        "1:0:0:0:0:0:0:0", "0:1:0:0:0:0:0:0", "0:0:1::"};
    for (const char* text : ADDRESSES) {
        vemo::SocketAddress address;
        // inet_pton fills in the bytes alone, so the family is set by hand.
        address.family = 6;
        ASSERT_EQ(inet_pton(AF_INET6, text, address.bytes), 1) << text;
        char printed[INET6_ADDRSTRLEN];
        ASSERT_TRUE(inet_ntop(AF_INET6, address.bytes, printed, sizeof printed));
        // The expected text is inet_ntop's, not the entry itself, since some entries are not in
        // shortest form: 1:0:0:0:0:0:0:0 prints as 1::.
        EXPECT_EQ(vemo::addressText(address), printed) << text;
        vemo::SocketAddress read;
        EXPECT_TRUE(vemo::readAddressText(printed, &read)) << printed;
        EXPECT_EQ(std::memcmp(read.bytes, address.bytes, 16), 0) << printed;
    }
    // Dotted IPv4 has one usual spelling, so here the entry itself is the expected text.
    const char* const IPV4[] = {"0.0.0.0", "127.0.0.1", "255.255.255.255", "10.200.3.45"};
    for (const char* text : IPV4) {
        vemo::SocketAddress address;
        address.family = 4;
        ASSERT_EQ(inet_pton(AF_INET, text, address.bytes), 1) << text;
        EXPECT_EQ(vemo::addressText(address), text);
    }
}

}  // namespace
