// Which open files a FILE names: by path ignoring the case of A to Z on
// OS/2; on Linux by device and inode, and by path where those cannot tell
// or the snapshot may be of another machine or moment; a unix socket by
// the path it is bound to; the object behind /proc/PID/fd/N; a port. And
// the port form of a FILE operand.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "file_question.h"
#include "linux/gone_names.h"
#include "linux/pathless_objects.h"
#include "socket_text.h"

namespace {

using vemo::FileIdentity;

using vemo::LinuxKind;
using vemo::PortProtocol;

struct FileEntry {
    std::string path;
    FileIdentity identity;
    LinuxKind kind = LinuxKind::Regular;
};

vemo::SnapshotModel modelOf(vemo::Convention convention, const std::vector<FileEntry>& files) {
    vemo::SnapshotModel model;
    model.convention = convention;
    for (const FileEntry& entry : files) {
        vemo::ModelFile file;
        file.number = std::uint32_t(model.files.size() + 1);
        file.kind = std::uint16_t(entry.kind);
        file.path = model.addText(entry.path);
        model.files.push_back(file);
        model.identities.push_back(entry.identity);
    }
    if (convention == vemo::Convention::Os2)
        model.identities.clear();
    // The sockets' typed ends, as a replay reads them from the rows' words.
    vemo::readSocketsFromText(&model, false);
    // Names gone and objects without a path, as the platform notes them
    // from the kernel's paths.
    if (convention == vemo::Convention::Linux) {
        vemo::noteGoneNames(&model);
        vemo::notePathlessObjects(&model);
    }
    return model;
}

const FileIdentity UNKNOWN{0, 0, false};
FileIdentity id(std::uint64_t device, std::uint64_t inode) { return FileIdentity{device, inode, true}; }

// A FILE as examined: its argument, its path with links resolved, and
// what it is.
vemo::FileQuestion file(const std::string& argument, const std::string& path,
                        FileIdentity identity) {
    vemo::FileQuestion question;
    question.argument = argument;
    question.path = path;
    question.unresolvedPath = path;
    question.identity = identity;
    return question;
}

// A socket's file: its path with links resolved, and as given.
vemo::FileQuestion socketFile(const std::string& path, const std::string& unresolved) {
    vemo::FileQuestion question = file(unresolved, path, id(8, 500));
    question.unresolvedPath = unresolved;
    question.socketFile = true;
    return question;
}

vemo::FileQuestion port(PortProtocol protocol, std::uint16_t number) {
    vemo::FileQuestion question;
    question.argument = std::to_string(number) + (protocol == PortProtocol::Tcp ? "/tcp" : "/udp");
    question.protocol = protocol;
    question.port = number;
    return question;
}

// -i ADDR with the host's addresses (as their text), and -s filters.
vemo::FileQuestion inet(const std::string& spec, const std::vector<std::string>& addresses,
                        const std::vector<std::string>& states = {}) {
    vemo::FileQuestion question;
    question.argument = "-i " + spec;
    EXPECT_EQ(vemo::readInetSpec(spec, &question.inet), "") << spec;
    for (const std::string& text : addresses) {
        vemo::SocketAddress address;
        address.family = text.find(':') == std::string::npos ? 4 : 6;
        EXPECT_EQ(inet_pton(address.family == 4 ? AF_INET : AF_INET6, text.c_str(),
                            address.bytes),
                  1)
            << text;
        question.inet.addresses.push_back(address);
    }
    for (const std::string& state : states) {
        question.states.emplace_back();
        EXPECT_EQ(vemo::readStateFilter(state, &question.states.back()), "") << state;
    }
    return question;
}

// The inet sockets -i and -s are asked about: TCP and UDP, IPv4 and IPv6,
// a listener, the two ends of a connection, unbound and unix sockets.
const std::vector<FileEntry> INET_SOCKETS = {
    {"state=listen laddr=0.0.0.0:8080", UNKNOWN, LinuxKind::Tcp},
    {"state=established laddr=127.0.0.1:41000 raddr=127.0.0.1:8080", UNKNOWN, LinuxKind::Tcp},
    {"state=established laddr=127.0.0.1:8080 raddr=127.0.0.1:41000", UNKNOWN, LinuxKind::Tcp},
    {"state=listen laddr=[::1]:22", UNKNOWN, LinuxKind::Tcp6},
    {"state=UNCONN laddr=[::]:53", UNKNOWN, LinuxKind::Udp6},
    {"state=established laddr=10.0.0.1:53 raddr=10.0.0.9:5353", UNKNOWN, LinuxKind::Udp},
    {"socket:[9]", UNKNOWN, LinuxKind::Tcp},
    {"state=listen path=/run/x.sock type=stream", UNKNOWN, LinuxKind::Unix},
    {"state=time-wait laddr=10.0.0.1:8080 raddr=10.0.0.9:60000", UNKNOWN, LinuxKind::Tcp},
};

struct MatchCase {
    const char* name;
    vemo::Convention convention;
    std::vector<FileEntry> files;
    vemo::FileQuestion question;
    std::vector<std::uint32_t> live;   // rows, the snapshot of this machine now
    std::vector<std::uint32_t> image;  // rows, a snapshot from an image
};

void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.name; }

class Matching : public testing::TestWithParam<MatchCase> {};

TEST_P(Matching, RowsInModelOrder) {
    vemo::SnapshotModel model = modelOf(GetParam().convention, GetParam().files);
    EXPECT_EQ(vemo::matchingFiles(model, GetParam().question, true), GetParam().live);
    EXPECT_EQ(vemo::matchingFiles(model, GetParam().question, false), GetParam().image);
}

const vemo::Convention LINUX = vemo::Convention::Linux;
const vemo::Convention OS2 = vemo::Convention::Os2;

INSTANTIATE_TEST_SUITE_P(
    Cases, Matching,
    testing::Values(
        MatchCase{"Os2IgnoresTheCaseOfAToZ", OS2,
                  {{"C:\\OS2\\PMSHELL.EXE", UNKNOWN}, {"c:\\os2\\pmshell.exe", UNKNOWN},
                   {"C:\\OS2\\PMSHELL.EX", UNKNOWN}},
                  file("c:\\OS2\\PmShell.exe", "", UNKNOWN), {0, 1}, {0, 1}},
        MatchCase{"Os2FoldsNoOtherLetter", OS2, {{"C:\\\xc4\xc9.TXT", UNKNOWN}},
                  file("c:\\\xe4\xe9.txt", "", UNKNOWN), {}, {}},
        MatchCase{"Os2HasNoPorts", OS2, {{"80/tcp", UNKNOWN}}, port(PortProtocol::Tcp, 80), {}, {}},
        MatchCase{"LinuxAnyPathToTheSameObject", LINUX,
                  {{"/srv/a", id(8, 12)}, {"/srv/b", id(8, 13)}, {"/srv/link-to-a", id(8, 12)}},
                  file("/tmp/hard-link", "/tmp/hard-link", id(8, 12)), {0, 2}, {0, 2}},
        MatchCase{"LinuxSamePathOtherObject", LINUX,
                  {{"/etc/passwd", id(8, 12)}, {"/etc/passwd", id(8, 99)}},
                  file("passwd", "/etc/passwd", id(8, 99)), {1}, {0, 1}},
        MatchCase{"LinuxDescriptionNotExamined", LINUX,
                  {{"/srv/a", UNKNOWN}, {"/srv/b", UNKNOWN}},
                  file("a", "/srv/a", id(8, 12)), {0}, {0}},
        // Asked by its path alone, as where its filesystem lost its server:
        // here also under the kernel's mark of its name gone, which such a
        // filesystem's files take; an image may hold a file deleted since.
        MatchCase{"LinuxFileNotExamined", LINUX,
                  {{"/gone", id(8, 12)}, {"/gone (deleted)", id(8, 13)},
                   {"/gone (deleted) (deleted)", id(8, 14)}, {"/gone2 (deleted)", id(8, 15)}},
                  file("/gone", "/gone", UNKNOWN), {0, 1}, {0}},
        MatchCase{"LinuxPathsByteForByte", LINUX,
                  {{"/Srv/A", UNKNOWN}, {"/srv/a/", UNKNOWN}},
                  file("/srv/a", "/srv/a", UNKNOWN), {}, {}},
        // A listener and the connection it accepted carry the path they
        // are bound to, spaces and all; a client, an abstract socket and a
        // socket bound elsewhere do not.
        MatchCase{"LinuxUnixSocketByItsPath", LINUX,
                  {{"state=listen path=/run/my app.sock type=stream", UNKNOWN, LinuxKind::Unix},
                   {"state=connected path=/run/my app.sock type=stream", UNKNOWN, LinuxKind::Unix},
                   {"state=connected type=stream", UNKNOWN, LinuxKind::Unix},
                   {"state=listen path=@/run/my app.sock type=stream", UNKNOWN, LinuxKind::Unix},
                   {"state=listen path=/run/my app.sock2 type=dgram", UNKNOWN, LinuxKind::Unix},
                   {"state=listen path=/run/my app.sock type=stream", UNKNOWN, LinuxKind::Tcp},
                   {"/run/my app.sock", UNKNOWN, LinuxKind::Socket}},
                  socketFile("/run/my app.sock", "/run/my app.sock"), {0, 1, 6}, {0, 1, 6}},
        // Bound through a link, found by the path as given or resolved.
        MatchCase{"LinuxUnixSocketThroughALink", LINUX,
                  {{"state=listen path=/var/run/d.sock type=stream", UNKNOWN, LinuxKind::Unix},
                   {"state=listen path=/run/d.sock type=stream", UNKNOWN, LinuxKind::Unix}},
                  socketFile("/run/d.sock", "/var/run/d.sock"), {0, 1}, {0, 1}},
        // Here a file that is no socket (the socket's file was removed and
        // another put in its place) names no socket; in an image it may.
        MatchCase{"LinuxNoSocketFileHere", LINUX,
                  {{"state=listen path=/run/x.sock type=stream", UNKNOWN, LinuxKind::Unix}},
                  file("/run/x.sock", "/run/x.sock", id(8, 3)), {}, {0}},
        // IPv4 and IPv6 alike, by the port at either end (the listener, the
        // connection it accepted, the client's); the protocol's kinds only;
        // text that gives no port names nothing.
        MatchCase{"LinuxTcpPort", LINUX,
                  {{"state=listen laddr=0.0.0.0:8080", UNKNOWN, LinuxKind::Tcp},
                   {"state=listen laddr=[::]:8080", UNKNOWN, LinuxKind::Tcp6},
                   {"state=established laddr=127.0.0.1:8080 raddr=127.0.0.1:50000", UNKNOWN,
                    LinuxKind::Tcp},
                   {"state=established laddr=127.0.0.1:50000 raddr=127.0.0.1:8080", UNKNOWN,
                    LinuxKind::Tcp},
                   {"state=UNCONN laddr=0.0.0.0:8080", UNKNOWN, LinuxKind::Udp},
                   {"state=listen laddr=0.0.0.0:80800", UNKNOWN, LinuxKind::Tcp},
                   {"socket:[8080]", UNKNOWN, LinuxKind::Tcp},
                   {"state=listen laddr=0.0.0.0:808", UNKNOWN, LinuxKind::Tcp6}},
                  port(PortProtocol::Tcp, 8080), {0, 1, 2, 3}, {0, 1, 2, 3}},
        // :PORT: TCP and UDP alike.
        MatchCase{"LinuxAnyProtocolPort", LINUX,
                  {{"state=listen laddr=0.0.0.0:53", UNKNOWN, LinuxKind::Tcp},
                   {"state=UNCONN laddr=[::]:53", UNKNOWN, LinuxKind::Udp6},
                   {"state=connected path=/run/53 type=stream", UNKNOWN, LinuxKind::Unix},
                   {"state=UNCONN laddr=0.0.0.0:5353", UNKNOWN, LinuxKind::Udp}},
                  port(PortProtocol::Any, 53), {0, 1}, {0, 1}},
        // -i: every inet socket the tables show; by version, protocol,
        // port and host at either end; -s by state, to keep or leave out.
        MatchCase{"InetEvery", LINUX, INET_SOCKETS, inet("", {}), {0, 1, 2, 3, 4, 5, 8},
                  {0, 1, 2, 3, 4, 5, 8}},
        MatchCase{"InetVersion6", LINUX, INET_SOCKETS, inet("6", {}), {3, 4}, {3, 4}},
        MatchCase{"InetUdp4", LINUX, INET_SOCKETS, inet("4UDP", {}), {5}, {5}},
        MatchCase{"InetPortEitherEnd", LINUX, INET_SOCKETS, inet("tcp:8080", {}), {0, 1, 2, 8},
                  {0, 1, 2, 8}},
        MatchCase{"InetHostEitherEnd", LINUX, INET_SOCKETS, inet("@peer", {"10.0.0.9"}), {5, 8},
                  {5, 8}},
        MatchCase{"InetHostAndPort", LINUX, INET_SOCKETS,
                  inet("@[::1]:22", {"::1"}), {3}, {3}},
        MatchCase{"InetListeners", LINUX, INET_SOCKETS, inet("", {}, {"TCP:LISTEN"}),
                  {0, 3, 4, 5}, {0, 3, 4, 5}},
        MatchCase{"InetNotTimeWait", LINUX, INET_SOCKETS, inet("tcp", {}, {"tcp:^TIME_WAIT"}),
                  {0, 1, 2, 3}, {0, 1, 2, 3}},
        MatchCase{"InetBothFilters", LINUX, INET_SOCKETS,
                  inet("", {}, {"TCP:ESTABLISHED", "UDP:UNCONN"}), {1, 2, 4}, {1, 2, 4}},
        // Several -s of one protocol: any state one keeps, none one leaves out.
        MatchCase{"InetStatesOfOneProtocolEither", LINUX, INET_SOCKETS,
                  inet("tcp", {}, {"TCP:LISTEN", "TCP:ESTABLISHED"}), {0, 1, 2, 3}, {0, 1, 2, 3}},
        MatchCase{"InetStatesKeptAndLeftOut", LINUX, INET_SOCKETS,
                  inet("tcp", {}, {"TCP:LISTEN,TIME_WAIT", "TCP:^TIME_WAIT"}), {0, 3}, {0, 3}},
        // An IPv4 host is also an IPv6 socket's, mapped.
        MatchCase{"InetHostMappedIntoIpv6", LINUX,
                  {{"state=listen laddr=[::ffff:127.0.0.1]:80", UNKNOWN, LinuxKind::Tcp6},
                   {"state=listen laddr=127.0.0.1:80", UNKNOWN, LinuxKind::Tcp},
                   {"state=listen laddr=[::1]:80", UNKNOWN, LinuxKind::Tcp6}},
                  inet("@localhost", {"127.0.0.1"}), {0, 1}, {0, 1}},
        // A host whose address is an IPv4 one mapped is that IPv4 address's
        // too; one compatible (::a.b.c.d) is not.
        MatchCase{"InetMappedHostIsItsIpv4", LINUX,
                  {{"state=listen laddr=[::ffff:127.0.0.1]:80", UNKNOWN, LinuxKind::Tcp6},
                   {"state=listen laddr=127.0.0.1:80", UNKNOWN, LinuxKind::Tcp},
                   {"state=listen laddr=[::1]:80", UNKNOWN, LinuxKind::Tcp6},
                   {"state=established laddr=10.0.0.1:80 raddr=127.0.0.1:9", UNKNOWN,
                    LinuxKind::Tcp}},
                  inet("@mapped", {"::ffff:127.0.0.1"}), {0, 1, 3}, {0, 1, 3}},
        MatchCase{"InetCompatibleHostIsNotIpv4", LINUX,
                  {{"state=listen laddr=127.0.0.1:80", UNKNOWN, LinuxKind::Tcp},
                   {"state=listen laddr=[::127.0.0.1]:80", UNKNOWN, LinuxKind::Tcp6}},
                  inet("@old", {"::127.0.0.1"}), {1}, {1}},
        MatchCase{"LinuxUdpPort", LINUX,
                  {{"state=UNCONN laddr=0.0.0.0:53", UNKNOWN, LinuxKind::Udp},
                   {"state=listen laddr=0.0.0.0:53", UNKNOWN, LinuxKind::Tcp},
                   {"state=established laddr=[fe80::1]:53 raddr=[fe80::2]:4000", UNKNOWN,
                    LinuxKind::Udp6}},
                  port(PortProtocol::Udp, 53), {0, 2}, {0, 2}},
        MatchCase{"LinuxPortZero", LINUX,
                  {{"state=close laddr=0.0.0.0:0", UNKNOWN, LinuxKind::Tcp},
                   {"state=listen laddr=0.0.0.0:22", UNKNOWN, LinuxKind::Tcp}},
                  port(PortProtocol::Tcp, 0), {0}, {0}}),
    [](const testing::TestParamInfo<MatchCase>& info) { return info.param.name; });

// /proc/PID/fd/N of an object without a path, on this machine: the
// description that process holds by that number, and for a pipe the other
// end's too; nothing where the number now holds another object, and
// nothing from an image, where the descriptor was examined elsewhere.
struct DescriptorCase {
    const char* name;
    vemo::DescriptorObject asked;
    std::vector<std::uint32_t> live;
};

void PrintTo(const DescriptorCase& c, std::ostream* os) { *os << c.name; }

class DescriptorObjects : public testing::TestWithParam<DescriptorCase> {};

// Process 10 holds a pipe's write end by 4, a TCP listener by 5, an eventfd
// by 6, an unbound socket by 7 and a file by 8; its child 11, the pipe's
// read end by 3 and another eventfd by 6; 12 is a thread of 10 with a
// table of its own, holding the first eventfd by 9. Then a mapping.
vemo::SnapshotModel descriptorModel() {
    vemo::SnapshotModel model = modelOf(
        LINUX, {{"pipe:[31337]", UNKNOWN, LinuxKind::Fifo},
                {"state=listen laddr=0.0.0.0:22", UNKNOWN, LinuxKind::Tcp},
                {"anon_inode:[eventfd]", UNKNOWN, LinuxKind::AnonInode},
                {"socket:[4711]", UNKNOWN, LinuxKind::Socket},
                {"/srv/a", id(8, 12)},
                {"pipe:[31337]", UNKNOWN, LinuxKind::Fifo},
                {"anon_inode:[eventfd]", UNKNOWN, LinuxKind::AnonInode},
                {"pipe:[4242]", UNKNOWN, LinuxKind::Fifo},
                // A mapping of an anonymous inode: the inode they all share.
                {"", id(12, 31337)}});
    auto add = [&](std::uint32_t pid, std::uint32_t ppid,
                   std::vector<std::pair<std::uint32_t, std::uint32_t>> held) {
        vemo::ModelProcess process;
        process.pid = pid;
        process.ppid = ppid;
        process.hasList = true;
        process.listStart = std::uint32_t(model.handles.size());
        process.listLength = std::uint32_t(held.size());
        process.handleCount = process.listLength;
        for (const auto& h : held) {
            model.descriptors.push_back(h.first);
            model.handles.push_back(h.second);
        }
        model.processes.push_back(process);
    };
    add(10, 1, {{4, 0}, {5, 1}, {6, 2}, {7, 3}, {8, 4}});
    add(11, 10, {{3, 5}, {6, 6}, {7, 7}});
    add(12, 10, {{9, 2}});
    return model;
}

vemo::DescriptorObject object(std::uint32_t pid, std::uint32_t task, std::uint32_t fd,
                              const std::string& link) {
    vemo::DescriptorObject asked;
    asked.present = true;
    asked.pid = pid;
    asked.task = task;
    asked.fd = fd;
    EXPECT_TRUE(vemo::readPathlessLink(link, &asked.object)) << link;
    return asked;
}

TEST_P(DescriptorObjects, RowsInModelOrder) {
    vemo::SnapshotModel model = descriptorModel();
    // As examined: the object's device and inode, which names nothing,
    // though a mapping has them.
    vemo::FileQuestion question = file("/proc/x/fd/n", "/proc/x/fd/n", id(12, 31337));
    question.descriptor = GetParam().asked;
    EXPECT_EQ(vemo::matchingFiles(model, question, true), GetParam().live);
    EXPECT_EQ(vemo::matchingFiles(model, question, false), std::vector<std::uint32_t>{});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DescriptorObjects,
    testing::Values(
        DescriptorCase{"PipeWriteEndNamesBothEnds", object(10, 10, 4, "pipe:[31337]"), {0, 5}},
        DescriptorCase{"PipeReadEndNamesBothEnds", object(11, 11, 3, "pipe:[31337]"), {0, 5}},
        DescriptorCase{"SocketShownByItsEndpoints", object(10, 10, 5, "socket:[99]"), {1}},
        DescriptorCase{"SocketTheTablesDidNotShow", object(10, 10, 7, "socket:[4711]"), {3}},
        DescriptorCase{"OtherSocketUnderTheNumber", object(10, 10, 7, "socket:[4712]"), {}},
        DescriptorCase{"EventfdItsOwnDescriptionOnly", object(11, 11, 6, "anon_inode:[eventfd]"),
                       {6}},
        DescriptorCase{"NumberNowHoldsAnotherObject", object(10, 10, 4, "pipe:[1]"), {}},
        DescriptorCase{"NumberNowHoldsAnotherClass", object(10, 10, 6, "anon_inode:[timerfd]"),
                       {}},
        DescriptorCase{"NumberNowHoldsAPipe", object(11, 11, 7, "socket:[4711]"), {}},
        DescriptorCase{"SocketLinkNowAFile", object(10, 10, 8, "socket:[1]"), {}},
        DescriptorCase{"NoSuchDescriptor", object(10, 10, 3, "pipe:[31337]"), {}},
        DescriptorCase{"NoSuchProcess", object(13, 13, 4, "pipe:[31337]"), {}},
        // /proc/10/task/12/fd/9: the thread's own table.
        DescriptorCase{"ThreadWithATableOfItsOwn", object(10, 12, 9, "anon_inode:[eventfd]"), {2}},
        // /proc/10/task/14/fd/6: a thread that shares its process's table.
        DescriptorCase{"ThreadSharingItsTable", object(10, 14, 6, "anon_inode:[eventfd]"), {2}}),
    [](const testing::TestParamInfo<DescriptorCase>& info) { return info.param.name; });

// A model without descriptor numbers (an image of an older kind) cannot say.
TEST(DescriptorObjectsWithoutNumbers, NameNothing) {
    vemo::SnapshotModel model = descriptorModel();
    model.descriptors.clear();
    vemo::FileQuestion question = file("/proc/10/fd/4", "/proc/10/fd/4", id(12, 31337));
    question.descriptor = object(10, 10, 4, "pipe:[31337]");
    EXPECT_EQ(vemo::matchingFiles(model, question, true), std::vector<std::uint32_t>{});
}

// The port form of a FILE operand: exactly one slash, tcp or udp; the port in decimal, 0 to 65535, else a usage error. Anything
// else is a file.
struct PortOperandCase {
    const char* argument;
    vemo::PortOperand form;
    PortProtocol protocol;
    std::uint16_t port;
};

void PrintTo(const PortOperandCase& c, std::ostream* os) { *os << c.argument; }

class PortOperands : public testing::TestWithParam<PortOperandCase> {};

TEST_P(PortOperands, Form) {
    PortProtocol protocol = PortProtocol::None;
    std::uint16_t port = 7;
    EXPECT_EQ(vemo::readPortOperand(GetParam().argument, &protocol, &port), GetParam().form);
    if (GetParam().form == vemo::PortOperand::Port) {
        EXPECT_EQ(protocol, GetParam().protocol);
        EXPECT_EQ(port, GetParam().port);
    } else {
        EXPECT_EQ(protocol, PortProtocol::None);
        EXPECT_EQ(port, 7);
    }
}

const vemo::PortOperand PORT = vemo::PortOperand::Port;
const vemo::PortOperand BAD = vemo::PortOperand::BadPort;
const vemo::PortOperand NOT = vemo::PortOperand::NotAPort;
const PortProtocol TCP = PortProtocol::Tcp;
const PortProtocol UDP = PortProtocol::Udp;
const PortProtocol NONE_ = PortProtocol::None;

// -i's form, [46][tcp|udp][@HOST][:PORT], and -s's, PROTOCOL:STATE[,...].
struct InetSpecCase {
    const char* spec;
    std::string error;
    unsigned version;
    PortProtocol protocol;
    std::string host;
    bool hasPort;
    std::uint16_t port;
};

class InetSpecs : public testing::TestWithParam<InetSpecCase> {};

TEST_P(InetSpecs, Read) {
    vemo::InetQuestion question;
    EXPECT_EQ(vemo::readInetSpec(GetParam().spec, &question), GetParam().error);
    if (!GetParam().error.empty()) {
        EXPECT_FALSE(question.present);
        return;
    }
    EXPECT_TRUE(question.present);
    EXPECT_EQ(question.version, GetParam().version);
    EXPECT_EQ(question.protocol, GetParam().protocol);
    EXPECT_EQ(question.host, GetParam().host);
    EXPECT_EQ(question.hasPort, GetParam().hasPort);
    EXPECT_EQ(question.port, GetParam().port);
}

const char NOT_AN_ADDRESS[] = "is not an address: [46][tcp|udp][@HOST][:PORT]";
const char NO_PORT[] = "has no port from 0 to 65535 after ':'";
const PortProtocol ANY = PortProtocol::Any;

INSTANTIATE_TEST_SUITE_P(
    Cases, InetSpecs,
    testing::Values(InetSpecCase{"", "", 0, ANY, "", false, 0},
                    InetSpecCase{"4", "", 4, ANY, "", false, 0},
                    InetSpecCase{"6", "", 6, ANY, "", false, 0},
                    InetSpecCase{"tcp", "", 0, PortProtocol::Tcp, "", false, 0},
                    InetSpecCase{"UDP", "", 0, PortProtocol::Udp, "", false, 0},
                    InetSpecCase{":8080", "", 0, ANY, "", true, 8080},
                    InetSpecCase{":0", "", 0, ANY, "", true, 0},
                    InetSpecCase{"@host", "", 0, ANY, "host", false, 0},
                    InetSpecCase{"@10.0.0.1:22", "", 0, ANY, "10.0.0.1", true, 22},
                    InetSpecCase{"6tcp@[::1]:443", "", 6, PortProtocol::Tcp, "::1", true, 443},
                    InetSpecCase{"4Udp@dns:53", "", 4, PortProtocol::Udp, "dns", true, 53},
                    InetSpecCase{"5", NOT_AN_ADDRESS, 0, ANY, "", false, 0},
                    InetSpecCase{"46", NOT_AN_ADDRESS, 0, ANY, "", false, 0},
                    InetSpecCase{"sctp", NOT_AN_ADDRESS, 0, ANY, "", false, 0},
                    InetSpecCase{"tcpx", NOT_AN_ADDRESS, 0, ANY, "", false, 0},
                    InetSpecCase{"@", NOT_AN_ADDRESS, 0, ANY, "", false, 0},
                    InetSpecCase{"@:80", NOT_AN_ADDRESS, 0, ANY, "", false, 0},
                    InetSpecCase{"@[::1", NOT_AN_ADDRESS, 0, ANY, "", false, 0},
                    InetSpecCase{"@[::1]x", NOT_AN_ADDRESS, 0, ANY, "", false, 0},
                    InetSpecCase{":", NO_PORT, 0, ANY, "", false, 0},
                    InetSpecCase{":65536", NO_PORT, 0, ANY, "", false, 0},
                    InetSpecCase{":http", NO_PORT, 0, ANY, "", false, 0},
                    InetSpecCase{":80:81", NO_PORT, 0, ANY, "", false, 0},
                    InetSpecCase{":-1", NO_PORT, 0, ANY, "", false, 0}));

struct StateCase {
    const char* text;
    std::string error;
    // Whether listen, established, time-wait and UNCONN are kept.
    std::string kept;
};

class StateFilters : public testing::TestWithParam<StateCase> {};

TEST_P(StateFilters, Read) {
    vemo::StateFilter filter;
    EXPECT_EQ(vemo::readStateFilter(GetParam().text, &filter), GetParam().error);
    if (!GetParam().error.empty())
        return;
    std::string kept;
    for (vemo::SocketState state : {vemo::SocketState::Listen, vemo::SocketState::Established,
                                    vemo::SocketState::TimeWait,
                                    vemo::SocketState::UdpUnconnected})
        kept.push_back(filter.keeps(state) ? 'y' : '.');
    EXPECT_EQ(kept, GetParam().kept);
}

const char NOT_STATES[] = "is not PROTOCOL:STATE[,STATE]... (TCP:LISTEN, UDP:^UNCONN)";

INSTANTIATE_TEST_SUITE_P(
    Cases, StateFilters,
    testing::Values(StateCase{"TCP:LISTEN", "", "y..."},
                    StateCase{"tcp:listen,Established", "", "yy.."},
                    StateCase{"TCP:TIME_WAIT", "", "..y."},
                    StateCase{"TCP:^LISTEN", "", ".yyy"},
                    StateCase{"UDP:UNCONN", "", "...y"},
                    StateCase{"TCP:^LISTEN,ESTABLISHED", "mixes states to keep with states (^) to leave out", ""},
                    StateCase{"TCP", NOT_STATES, ""},
                    StateCase{"TCP:", NOT_STATES, ""},
                    StateCase{"SCTP:LISTEN", NOT_STATES, ""},
                    StateCase{"TCP:LISTEN,", NOT_STATES, ""},
                    StateCase{"TCP:LIS TEN", NOT_STATES, ""},
                    StateCase{":LISTEN", NOT_STATES, ""}));

INSTANTIATE_TEST_SUITE_P(
    Cases, PortOperands,
    testing::Values(PortOperandCase{"8080/tcp", PORT, TCP, 8080},
                    PortOperandCase{"53/udp", PORT, UDP, 53},
                    PortOperandCase{"0/tcp", PORT, TCP, 0},
                    PortOperandCase{"65535/udp", PORT, UDP, 65535},
                    PortOperandCase{"00022/tcp", PORT, TCP, 22},
                    PortOperandCase{"65536/tcp", BAD, NONE_, 0},
                    PortOperandCase{"99999/udp", BAD, NONE_, 0},
                    PortOperandCase{"000022/tcp", BAD, NONE_, 0},
                    PortOperandCase{"4294967376/tcp", BAD, NONE_, 0},
                    PortOperandCase{"http/tcp", BAD, NONE_, 0},
                    PortOperandCase{"-1/tcp", BAD, NONE_, 0},
                    PortOperandCase{"+80/tcp", BAD, NONE_, 0},
                    PortOperandCase{" 80/tcp", BAD, NONE_, 0},
                    PortOperandCase{"80 /udp", BAD, NONE_, 0},
                    PortOperandCase{"0x50/tcp", BAD, NONE_, 0},
                    PortOperandCase{"80,host/tcp", BAD, NONE_, 0},
                    PortOperandCase{"/tcp", NOT, NONE_, 0},
                    PortOperandCase{"./80/tcp", NOT, NONE_, 0},
                    PortOperandCase{"/80/tcp", NOT, NONE_, 0},
                    PortOperandCase{"80/tcp/", NOT, NONE_, 0},
                    PortOperandCase{"80/TCP", PORT, TCP, 80},
                    PortOperandCase{"53/Udp", PORT, UDP, 53},
                    PortOperandCase{":8080", PORT, PortProtocol::Any, 8080},
                    PortOperandCase{":0", PORT, PortProtocol::Any, 0},
                    PortOperandCase{":65536", BAD, NONE_, 0},
                    PortOperandCase{":http", BAD, NONE_, 0},
                    PortOperandCase{":80/tcp", BAD, NONE_, 0},
                    PortOperandCase{":", NOT, NONE_, 0},
                    PortOperandCase{"80/tcp6", NOT, NONE_, 0},
                    PortOperandCase{"80/sctp", NOT, NONE_, 0},
                    PortOperandCase{"80", NOT, NONE_, 0},
                    PortOperandCase{"tcp", NOT, NONE_, 0},
                    PortOperandCase{"80/", NOT, NONE_, 0}),
    [](const testing::TestParamInfo<PortOperandCase>& info) {
        std::string name;
        for (const char* c = info.param.argument; *c; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? std::string(1, *c)
                    : *c == '/' ? std::string("_")
                                : "x" + std::to_string(int(static_cast<unsigned char>(*c)));
        return "p" + name;
    });

// The core answers from a socket's typed ends, never from its row's words:
// here the words say another port and another path than the ends do.
struct TypedCase {
    const char* name;
    vemo::FileQuestion question;
    std::vector<std::uint32_t> rows;
};

void PrintTo(const TypedCase& c, std::ostream* os) { *os << c.name; }

vemo::SnapshotModel typedSocketModel() {
    vemo::SnapshotModel model =
        modelOf(vemo::Convention::Linux,
                {{"state=listen laddr=0.0.0.0:9999", UNKNOWN, LinuxKind::Tcp},
                 {"state=listen path=/run/old.sock type=stream", UNKNOWN, LinuxKind::Unix}});
    model.sockets.clear();
    vemo::SocketLink tcp;
    tcp.row = 0;
    tcp.ends.listed = true;
    tcp.ends.state = vemo::SocketState::Listen;
    tcp.ends.local.family = 4;
    tcp.ends.local.port = 8080;
    vemo::SocketLink unixSocket;
    unixSocket.row = 1;
    unixSocket.ends.listed = true;
    unixSocket.ends.state = vemo::SocketState::Listen;
    unixSocket.ends.unixType = 1;
    unixSocket.path = model.addText("/run/new.sock");
    model.sockets = {tcp, unixSocket};
    return model;
}

class TypedEnds : public testing::TestWithParam<TypedCase> {};

TEST_P(TypedEnds, AnswerByTheEndsNotTheWords) {
    EXPECT_EQ(vemo::matchingFiles(typedSocketModel(), GetParam().question, false),
              GetParam().rows);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TypedEnds,
    testing::Values(TypedCase{"PortOfTheEnds", port(PortProtocol::Tcp, 8080), {0}},
                    TypedCase{"PortOfTheWords", port(PortProtocol::Tcp, 9999), {}},
                    TypedCase{"ListenerOfTheEnds", inet("tcp:8080", {}, {"TCP:LISTEN"}), {0}},
                    TypedCase{"BoundPathOfTheEnds",
                              file("/run/new.sock", "/run/new.sock", id(8, 3)), {1}},
                    TypedCase{"BoundPathOfTheWords",
                              file("/run/old.sock", "/run/old.sock", id(8, 3)), {}}),
    [](const testing::TestParamInfo<TypedCase>& info) { return info.param.name; });

}  // namespace
