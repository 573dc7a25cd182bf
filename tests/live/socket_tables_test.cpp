// Lines of the kernel's socket tables and what a socket's line in the
// report makes of them.
#include <string>

#include <gtest/gtest.h>

#include "linux_lines.h"
#include "socket_endpoints.h"
#include "socket_tables.h"

namespace {

using namespace vemo::linuxhost;

// "KIND name" for a line understood, "-" for one that is not.
std::string inet(InetTable table, const std::string& line) {
    // Both outputs are read only after the parser has returned true, so a refused line gives "-"
    // whatever they hold.
    std::uint64_t inode = 0;
    SocketFacts socket;
    if (!parseInetLine(table, line.data(), line.size(), &inode, &socket))
        return "-";
    // One string carries the inode, the kind and the name, so a case checks all three outputs in a
    // single comparison.
    return std::to_string(inode) + " " + vemo::linuxKindWord(std::uint32_t(socket.kind)) + " " +
           socket.name;
}

// Works as inet does but takes no table, since a unix line gives the socket's type in a column of
// its own.
std::string unixLine(const std::string& line) {
    std::uint64_t inode = 0;
    SocketFacts socket;
    if (!parseUnixLine(line.data(), line.size(), &inode, &socket))
        return "-";
    return std::to_string(inode) + " " + vemo::linuxKindWord(std::uint32_t(socket.kind)) + " " +
           socket.name;
}

// The columns between the state and the inode, from tx_queue to timeout. The space at each end
// matters: a case puts the state directly before it and the inode directly after, so "01" + TAIL +
// "77" still splits into separate fields.
const std::string TAIL = " 00000000:00000000 00:00000000 00000000     0        0 ";

// The table matters as well as the line: state 07 without a peer reads as UNCONN for UDP but as
// close for TCP, and an IPv4 address in the Tcp6 table is refused. An all-zero remote end leaves
// raddr out of the name.
TEST(SocketTables, InetLines) {
    struct Case {
        InetTable table;
        std::string line;
        std::string expected;
    };
    // Addresses are hexadecimal 32-bit words as a little-endian machine prints them, so the bytes
    // of each read backwards: 0100007F is 7F 00 00 01, or 127.0.0.1. An IPv6 address is four such
    // words, each turned round by itself, so one ending in FFFF0000 0100007F is ::ffff:127.0.0.1.
    // Ports are plain hexadecimal: AEB5 is 174 * 256 + 181 = 44725. The two time-wait lines differ
    // in what follows TAIL: inode 0 gives "-", inode 9 gives a socket.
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
    // The match is on the whole name and its case: "UDPLITE" is not taken for UDP, nor "tcp" for
    // TCP, and an empty name falls back to SOCK too.
    const struct {
        const char* name;
        const char* kind;
    } cases[] = {{"TCP", "TCP"},      {"TCPv6", "TCPv6"}, {"UDP", "UDP"},   {"UDPv6", "UDPv6"},
                 {"UNIX", "UNIX"},    {"NETLINK", "SOCK"}, {"PACKET", "SOCK"}, {"UDPLITE", "SOCK"},
                 {"tcp", "SOCK"},     {"", "SOCK"}};
    // EXPECT_STREQ compares the characters; EXPECT_EQ on two C strings would compare their
    // addresses.
    for (const auto& c : cases)
        EXPECT_STREQ(vemo::linuxKindWord(std::uint32_t(protocolKind(c.name))), c.kind) << c.name;
}

TEST(SocketTables, UnixLines) {
    struct Case {
        std::string line;
        std::string expected;
    };
    // The first and third lines share St 01; the flag 00010000 is what makes the first a listening
    // socket. Types 0001, 0002 and 0005 become stream, dgram and seqpacket. The path is the rest
    // of the line, spaces included, and is left out of the name when the line ends at the inode.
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

// The text a line is made into reads back, in the report core, into the
// endpoints the line gave.
TEST(SocketTables, TextReadsBackIntoItsEndpoints) {
    std::uint64_t inode = 0;
    SocketFacts socket;
    // One object serves all three reads, so each read must also clear what the one before it set.
    vemo::SocketEndpoints e;
    const std::string tcp6 =
        "   1: 0000000000000000FFFF00000100007F:1F90 0000000000000000FFFF00000100007F:D431 01" +
        TAIL + "56 1";
    // An assertion that stops the test, because the next step reads the name this call fills in.
    ASSERT_TRUE(parseInetLine(InetTable::Tcp6, tcp6.data(), tcp6.size(), &inode, &socket));
    ASSERT_TRUE(vemo::readSocketEndpoints(socket.name, &e)) << socket.name;
    EXPECT_EQ(e.state, "established");
    EXPECT_TRUE(e.hasLocal && e.hasRemote);
    EXPECT_EQ(e.localAddress + " " + std::to_string(e.localPort), "::ffff:127.0.0.1 8080");
    EXPECT_EQ(e.remoteAddress + " " + std::to_string(e.remotePort), "::ffff:127.0.0.1 54321");

    // FFFF is 65535, the highest port, which must come back without a sign or a cut.
    const std::string udp = "  10: 00000000:FFFF 00000000:0000 07" + TAIL + "88 2 0";
    ASSERT_TRUE(parseInetLine(InetTable::Udp, udp.data(), udp.size(), &inode, &socket));
    ASSERT_TRUE(vemo::readSocketEndpoints(socket.name, &e)) << socket.name;
    EXPECT_EQ(e.state, "UNCONN");
    EXPECT_EQ(e.localAddress + " " + std::to_string(e.localPort), "0.0.0.0 65535");
    // The TCPv6 read before this one set hasRemote, so this fails if the old value is left
    // standing.
    EXPECT_FALSE(e.hasRemote);

    // The path itself holds " type=x.sock", and the name adds " type=stream" after it. The reader
    // has to split at the last " type=", or the path would end at "/run/my app".
    const std::string unixSocket =
        "0000000000000000: 00000002 00000000 00010000 0001 01 20013 /run/my app type=x.sock";
    ASSERT_TRUE(parseUnixLine(unixSocket.data(), unixSocket.size(), &inode, &socket));
    ASSERT_TRUE(vemo::readSocketEndpoints(socket.name, &e)) << socket.name;
    EXPECT_EQ(e.state, "listen");
    EXPECT_TRUE(e.hasPath);
    EXPECT_EQ(e.path, "/run/my app type=x.sock");
    EXPECT_EQ(e.type, "stream");
    EXPECT_FALSE(e.hasLocal);
}

}  // namespace
