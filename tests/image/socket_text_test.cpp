// A socket row's path text read back into its typed ends: the forms the
// socket tables are written in (tests/live/socket_tables_test.cpp shows
// them made), and every other text refused.
#include <gtest/gtest.h>

#include <string>

#include "socket_text.h"
#include "socket_words.h"

namespace {

// The ends read, in the words the text has them in.
struct SocketEndpoints {
    // Holds the word itself, in the case the text has it, so a UDP socket's UNCONN and a Unix
    // socket's unconnected are different values here.
    std::string state;
    bool hasLocal = false;
    std::string localAddress;
    std::uint16_t localPort = 0;
    bool hasRemote = false;
    std::string remoteAddress;
    std::uint16_t remotePort = 0;
    // A Unix socket may have no path, and then this stays false while state and type are filled.
    bool hasPath = false;
    std::string path;
    std::string type;  // empty for TCP and UDP
};

// Flattens what readSocketText gives into words and flags that a case can spell out. The typed
// ends are turned back into text by the same word functions the rest of the code uses, so a value
// that was read as the wrong type shows up as a different word.
bool readSocketEndpoints(const std::string& text, SocketEndpoints* e) {
    vemo::SocketEnds ends;
    // The family and the two path numbers start out nonzero, so the checks on a refused text prove
    // that readSocketText cleared them and did not merely leave them alone.
    ends.local.family = 4;
    std::size_t pathStart = 1, pathLength = 1;
    const bool read =
        vemo::readSocketText(text.data(), text.size(), &ends, &pathStart, &pathLength);
    *e = SocketEndpoints();
    // The listed flag, not the return value, decides which way to go. A text refused but marked as
    // listed goes on to fill *e, and the comparison with NOTHING then fails.
    if (!ends.listed) {
        EXPECT_FALSE(read) << text;
        EXPECT_EQ(ends.local.family, 0) << text;
        EXPECT_EQ(pathLength, 0u) << text;
        return read;
    }
    e->state = vemo::socketStateWord(ends.state);
    // Family 0 means there is no such end, for the local and the remote one alike.
    e->hasLocal = ends.local.family != 0;
    e->localAddress = vemo::addressText(ends.local);
    e->localPort = ends.local.port;
    e->hasRemote = ends.remote.family != 0;
    e->remoteAddress = vemo::addressText(ends.remote);
    e->remotePort = ends.remote.port;
    e->hasPath = pathLength != 0;
    // The path comes back as an offset and a length into text, not as a copy. For "state=listen
    // path=/run/x.sock type=stream" they are 18 and 11. The offset may not pass the end of text
    // even when the length is 0, because substr would throw.
    e->path = text.substr(pathStart, pathLength);
    if (!e->hasLocal)
        e->type = vemo::unixTypeWord(ends.unixType);
    return read;
}

// One text and what must come of it. When read is false, expected is NOTHING.
struct EndpointCase {
    // Becomes part of the test's name, so it must be unique in the table and made of letters and
    // digits.
    const char* name;
    std::string text;
    bool read;
    SocketEndpoints expected;
};

// GoogleTest finds this by argument lookup and prints the case's name where it would otherwise
// dump the bytes of the struct.
void PrintTo(const EndpointCase& c, std::ostream* os) { *os << c.name; }

// A TCP or UDP socket with a local end only; type stays empty because only Unix sockets have one.
SocketEndpoints inet(const std::string& state, const std::string& localAddress,
                     std::uint16_t localPort) {
    SocketEndpoints e;
    e.state = state;
    e.hasLocal = true;
    e.localAddress = localAddress;
    e.localPort = localPort;
    return e;
}

// Takes its argument by value and returns the changed copy, so it can wrap a call to inet
// directly.
SocketEndpoints connected(SocketEndpoints e, const std::string& remoteAddress,
                          std::uint16_t remotePort) {
    e.hasRemote = true;
    e.remoteAddress = remoteAddress;
    e.remotePort = remotePort;
    return e;
}

// Leaves hasLocal false, the condition under which readSocketEndpoints fills in type.
SocketEndpoints unixSocket(const std::string& state, const std::string& type) {
    SocketEndpoints e;
    e.state = state;
    e.type = type;
    return e;
}

// Adds a path to what unixSocket returns, without the "path=" in front of it.
SocketEndpoints bound(SocketEndpoints e, const std::string& path) {
    e.hasPath = true;
    e.path = path;
    return e;
}

// The default value, which is also what readSocketEndpoints leaves in *e for a refused text.
const SocketEndpoints NOTHING;

class Endpoints : public testing::TestWithParam<EndpointCase> {};

TEST_P(Endpoints, Read) {
    // Filled with leftovers first, so a refused text must leave e empty, not just untouched.
    SocketEndpoints e = inet("stale", "stale", 1);
    EXPECT_EQ(readSocketEndpoints(GetParam().text, &e), GetParam().read);
    // Compared field by field, so a failure says which one differs.
    const SocketEndpoints& x = GetParam().expected;
    EXPECT_EQ(e.state, x.state);
    EXPECT_EQ(e.hasLocal, x.hasLocal);
    EXPECT_EQ(e.localAddress, x.localAddress);
    EXPECT_EQ(e.localPort, x.localPort);
    EXPECT_EQ(e.hasRemote, x.hasRemote);
    EXPECT_EQ(e.remoteAddress, x.remoteAddress);
    EXPECT_EQ(e.remotePort, x.remotePort);
    EXPECT_EQ(e.hasPath, x.hasPath);
    EXPECT_EQ(e.path, x.path);
    EXPECT_EQ(e.type, x.type);
}

// The accepted cases mark the edges of the refused ones: port 65535 is read and 65536 is not, and
// 000022 is refused for its six digits although its value would fit. A Unix path may hold spaces
// and even " type=", so the type is what follows the last one: "path=/tmp/a b type=c  d
// type=dgram" gives the path "/tmp/a b type=c  d" and the type dgram.
INSTANTIATE_TEST_SUITE_P(
    Cases, Endpoints,
    testing::Values(
        EndpointCase{"TcpListener", "state=listen laddr=0.0.0.0:22", true,
                     inet("listen", "0.0.0.0", 22)},
        EndpointCase{"Tcp6Listener", "state=listen laddr=[::]:22", true, inet("listen", "::", 22)},
        EndpointCase{"TcpConnection",
                     "state=established laddr=127.0.0.1:44469 raddr=127.0.0.1:8080", true,
                     connected(inet("established", "127.0.0.1", 44469), "127.0.0.1", 8080)},
        EndpointCase{"Tcp6Connection",
                     "state=time-wait laddr=[2001:db8::1]:65535 raddr=[::ffff:10.0.0.1]:0", true,
                     connected(inet("time-wait", "2001:db8::1", 65535), "::ffff:10.0.0.1", 0)},
        EndpointCase{"UdpUnconnected", "state=UNCONN laddr=0.0.0.0:0", true,
                     inet("UNCONN", "0.0.0.0", 0)},
        EndpointCase{"UnixListener", "state=listen path=/run/x.sock type=stream", true,
                     bound(unixSocket("listen", "stream"), "/run/x.sock")},
        EndpointCase{"UnixWithoutPath", "state=connected type=stream", true,
                     unixSocket("connected", "stream")},
        EndpointCase{"UnixPathWithSpacesAndTypeWord",
                     "state=unconnected path=/tmp/a b type=c  d type=dgram", true,
                     bound(unixSocket("unconnected", "dgram"), "/tmp/a b type=c  d")},
        EndpointCase{"UnixAbstract", "state=listen path=@/tmp/.X11-unix/X0 type=stream", true,
                     bound(unixSocket("listen", "stream"), "@/tmp/.X11-unix/X0")},
        EndpointCase{"UnixPathThatLooksLikeAnAddress", "state=listen path=laddr=1:2 type=seqpacket",
                     true, bound(unixSocket("listen", "seqpacket"), "laddr=1:2")},
        // Not a socket's endpoints.
        EndpointCase{"Path", "/run/x.sock", false, NOTHING},
        EndpointCase{"Unbound", "socket:[20431]", false, NOTHING},
        EndpointCase{"Empty", "", false, NOTHING},
        EndpointCase{"StateAlone", "state=listen", false, NOTHING},
        EndpointCase{"NoState", "state= laddr=0.0.0.0:22", false, NOTHING},
        EndpointCase{"PortPast16Bits", "state=listen laddr=0.0.0.0:65536", false, NOTHING},
        EndpointCase{"PortTooLong", "state=listen laddr=0.0.0.0:000022", false, NOTHING},
        EndpointCase{"PortNotDecimal", "state=listen laddr=0.0.0.0:0x16", false, NOTHING},
        EndpointCase{"NoPort", "state=listen laddr=0.0.0.0:", false, NOTHING},
        EndpointCase{"NoColon", "state=listen laddr=0.0.0.0", false, NOTHING},
        EndpointCase{"NoAddress", "state=listen laddr=:22", false, NOTHING},
        EndpointCase{"Ipv6WithoutBrackets", "state=listen laddr=::1:22", false, NOTHING},
        EndpointCase{"EmptyBrackets", "state=listen laddr=[]:22", false, NOTHING},
        EndpointCase{"BadRemote", "state=established laddr=1.2.3.4:5 raddr=1.2.3.4", false,
                     NOTHING},
        EndpointCase{"MoreAfterRemote", "state=established laddr=1.2.3.4:5 raddr=1.2.3.4:6 x",
                     false, NOTHING},
        EndpointCase{"OtherField", "state=listen xaddr=1.2.3.4:5", false, NOTHING},
        EndpointCase{"UnixEmptyPath", "state=listen path= type=stream", false, NOTHING},
        EndpointCase{"UnixEmptyType", "state=listen path=/x type=", false, NOTHING},
        EndpointCase{"UnixOtherField", "state=listen name=/x type=stream", false, NOTHING},
        EndpointCase{"PrefixOnly", "state", false, NOTHING},
        // Words and addresses the tables never write: typed ends would
        // print them otherwise.
        EndpointCase{"StateWithoutAWord", "state=stale laddr=0.0.0.0:22", false, NOTHING},
        EndpointCase{"UnixTypeWithoutAWord", "state=listen path=/x type=x.sock", false, NOTHING},
        EndpointCase{"HostName", "state=listen laddr=localhost:22", false, NOTHING},
        EndpointCase{"Ipv4LeadingZero", "state=listen laddr=10.0.0.01:22", false, NOTHING},
        EndpointCase{"Ipv4PastAByte", "state=listen laddr=10.0.0.256:22", false, NOTHING},
        EndpointCase{"Ipv6UpperCase", "state=listen laddr=[::FFFF:10.0.0.1]:22", false, NOTHING},
        EndpointCase{"Ipv6NotShortest", "state=listen laddr=[0:0::1]:22", false, NOTHING},
        EndpointCase{"Ipv6TooManyWords", "state=listen laddr=[1:2:3:4:5:6:7:8:9]:22", false,
                     NOTHING}),
    [](const testing::TestParamInfo<EndpointCase>& info) { return info.param.name; });

}  // namespace
