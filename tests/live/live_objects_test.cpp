// Whole report lines of the real vemo for what an open file can be beside a
// path: a path the kernel cannot give, sockets with their endpoints, files
// mapped without a descriptor; and a run without root. Each on processes of
// the test's own.
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "forked.h"
#include "live_support.h"

namespace {

using live::Forked;
using live::numberedLike;
using live::parseReport;
using live::processLine;
using live::Report;
using live::ReportedProcess;
using live::runProgram;
using live::TemporaryDirectory;
using live::unreadableProcessLine;

const char SLEEP[] = "/usr/bin/sleep";

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

Report reportOf() {
    live::Run run = runProgram(VEMO_PROGRAM, {});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    return parseReport(run.out);
}

// The lines of a process of the test's: its process line, whole, and its
// file lines.
const ReportedProcess& linesOf(Report& report, pid_t pid, const std::string& name) {
    EXPECT_EQ(report.processes.count(pid), 1u);
    ReportedProcess& p = report.processes[pid];
    EXPECT_EQ(p.line, processLine(pid, getpid(), live::descriptorCount(pid), name));
    return p;
}

// A file whose path is past what the kernel gives: listed, saying why.
TEST(LiveObjects, PathTooLong) {
    TemporaryDirectory directory;
    Forked holder([&](std::string*) {
        if (chdir(directory.path().c_str()) != 0)
            return false;
        const std::string part(200, 'd');
        for (int depth = 0; depth < 25; ++depth) {
            if (mkdir(part.c_str(), 0755) != 0 || chdir(part.c_str()) != 0)
                return false;
        }
        return open("deep.txt", O_WRONLY | O_CREAT, 0644) >= 0;
    });
    Report report = reportOf();
    const ReportedProcess& p = linesOf(report, holder.pid(), live::thisProgramName());
    EXPECT_EQ(p.lines, numberedLike(p, {"0\tREG\t-w--\t(path too long)"}));
}

sockaddr_in loopback(unsigned short port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

int portOf(int socket) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return -1;
    return ntohs(address.ss_family == AF_INET6
                     ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                     : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

// A loopback TCP connection with its listener, a bound and listening unix
// socket, a pair of unix sockets without a path, a bound UDP socket, a UDP
// socket connected to it, and, where the host has IPv6, a TCP listener on
// ::1: each with its endpoints. Unbound UDP and TCP sockets, which no table
// lists: their own names, typed by their protocol.
TEST(LiveObjects, SocketsWithTheirEndpoints) {
    TemporaryDirectory directory;
    const std::string path = directory.path() + "/x.sock";
    Forked holder([&](std::string* message) {
        int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in any = loopback(0);
        if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 ||
            listen(listener, 1) != 0)
            return false;
        int client = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in server = loopback(static_cast<unsigned short>(portOf(listener)));
        if (client < 0 ||
            connect(client, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0 ||
            accept(listener, nullptr, nullptr) < 0)
            return false;
        int named = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        int pair[2];
        if (named < 0 || bind(named, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(named, 1) != 0 || socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
            return false;
        int udp = socket(AF_INET, SOCK_DGRAM, 0);
        if (udp < 0 || bind(udp, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0)
            return false;
        int peer = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in bound = loopback(static_cast<unsigned short>(portOf(udp)));
        if (peer < 0 || connect(peer, reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0)
            return false;
        int unboundUdp = socket(AF_INET, SOCK_DGRAM, 0);
        int unboundTcp = socket(AF_INET, SOCK_STREAM, 0);
        struct stat udpStat, tcpStat;
        if (fstat(unboundUdp, &udpStat) != 0 || fstat(unboundTcp, &tcpStat) != 0)
            return false;
        int six = socket(AF_INET6, SOCK_STREAM, 0);
        sockaddr_in6 local6{};
        local6.sin6_family = AF_INET6;
        local6.sin6_addr = in6addr_loopback;
        bool hasSix = six >= 0 &&
                      bind(six, reinterpret_cast<sockaddr*>(&local6), sizeof local6) == 0 &&
                      listen(six, 1) == 0;
        *message = std::to_string(portOf(listener)) + " " + std::to_string(portOf(client)) +
                   " " + std::to_string(portOf(udp)) + " " + std::to_string(portOf(peer)) + " " +
                   std::to_string(udpStat.st_ino) + " " + std::to_string(tcpStat.st_ino) + " " +
                   (hasSix ? std::to_string(portOf(six)) : "-");
        return true;
    });
    std::istringstream ports(holder.message());
    std::string listener, client, udp, peer, unboundUdp, unboundTcp, six;
    ports >> listener >> client >> udp >> peer >> unboundUdp >> unboundTcp >> six;
    std::vector<std::string> expected{
        "0\tTCP\trw--\tstate=listen laddr=127.0.0.1:" + listener,
        "0\tTCP\trw--\tstate=established laddr=127.0.0.1:" + client +
            " raddr=127.0.0.1:" + listener,
        "0\tTCP\trw--\tstate=established laddr=127.0.0.1:" + listener +
            " raddr=127.0.0.1:" + client,
        "0\tUNIX\trw--\tstate=listen path=" + path + " type=stream",
        "0\tUNIX\trw--\tstate=connected type=stream",
        "0\tUNIX\trw--\tstate=connected type=stream",
        "0\tUDP\trw--\tstate=UNCONN laddr=127.0.0.1:" + udp,
        "0\tUDP\trw--\tstate=established laddr=127.0.0.1:" + peer + " raddr=127.0.0.1:" + udp,
        "0\tUDP\trw--\tsocket:[" + unboundUdp + "]",
        "0\tTCP\trw--\tsocket:[" + unboundTcp + "]",
    };
    if (six != "-")
        expected.push_back("0\tTCPv6\trw--\tstate=listen laddr=[::1]:" + six);

    Report report = reportOf();
    const ReportedProcess& p = linesOf(report, holder.pid(), live::thisProgramName());
    EXPECT_EQ(p.lines, numberedLike(p, expected));
}

// Files mapped and then closed (one deleted since), shared and writable,
// privately: in the second table, once each, with no number. A file mapped
// and still held is under its holder only, and no program file is listed.
TEST(LiveObjects, MappedFilesInTheSecondTable) {
    TemporaryDirectory directory;
    const std::string& d = directory.path();
    writeFile(d + "/mapped.bin", std::string(8192, 'm'));
    writeFile(d + "/written.bin", std::string(4096, 'w'));
    writeFile(d + "/private.bin", std::string(4096, 'p'));
    writeFile(d + "/gone.bin", std::string(100, 'g'));
    writeFile(d + "/held.bin", std::string(10, 'h'));
    Forked holder([&](std::string*) {
        struct Mapping {
            const char* name;
            int flags;
            int protection;
            int sharing;
            bool keep;
        };
        const Mapping mappings[] = {
            {"mapped.bin", O_RDONLY, PROT_READ, MAP_SHARED, false},
            {"written.bin", O_RDWR, PROT_READ | PROT_WRITE, MAP_SHARED, false},
            {"private.bin", O_RDONLY, PROT_READ | PROT_WRITE, MAP_PRIVATE, false},
            {"gone.bin", O_RDONLY, PROT_READ, MAP_SHARED, false},
            {"held.bin", O_RDONLY, PROT_READ, MAP_SHARED, true},
        };
        for (const Mapping& m : mappings) {
            int fd = open((d + "/" + m.name).c_str(), m.flags);
            // Twice, apart: still one line.
            for (int twice = 0; twice < 2; ++twice) {
                if (fd < 0 || mmap(nullptr, 100, m.protection, m.sharing, fd, 0) == MAP_FAILED)
                    return false;
            }
            if (!m.keep)
                close(fd);
        }
        return unlink((d + "/gone.bin").c_str()) == 0;
    });
    Report report = reportOf();
    const ReportedProcess& p = linesOf(report, holder.pid(), live::thisProgramName());
    EXPECT_EQ(p.lines, numberedLike(p, {"10\tREG\tr---\t" + d + "/held.bin"}));
    std::vector<std::string> ours;
    for (const std::string& line : report.unlisted) {
        if (line.find(d) != std::string::npos)
            ours.push_back(line);
    }
    std::sort(ours.begin(), ours.end());
    EXPECT_EQ(ours, (std::vector<std::string>{
                        "mem\t100\tREG\tr---\t" + d + "/gone.bin (deleted)",
                        "mem\t4096\tREG\tr---\t" + d + "/private.bin",
                        "mem\t4096\tREG\trw--\t" + d + "/written.bin",
                        "mem\t8192\tREG\tr---\t" + d + "/mapped.bin",
                    }));
    // An emulator is the program of what it runs, which it maps.
    if (live::underEmulation())
        return;
    char program[4096];
    ssize_t length = readlink("/proc/self/exe", program, sizeof program);
    ASSERT_GT(length, 0);
    for (const std::string& line : report.unlisted)
        EXPECT_EQ(line.find(std::string(program, std::size_t(length))), std::string::npos) << line;
}

// Run as nobody: every process has a name, its command in brackets where
// its program cannot be read; the processes it cannot read are marked, and
// one note says how many.
TEST(LiveObjects, WithoutRoot) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to become nobody";
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    TemporaryDirectory directory;
    ASSERT_EQ(chmod(directory.path().c_str(), 0755), 0);
    const std::string held = directory.path() + "/held";
    writeFile(held, "four");
    auto become = [uid, gid] {
        return setgroups(0, nullptr) == 0 && setgid(gid) == 0 && setuid(uid) == 0;
    };
    Forked root([&](std::string*) {
        if (open(held.c_str(), O_RDONLY) < 0)
            return false;
        execl(SLEEP, "sleep", "600", static_cast<char*>(nullptr));
        return false;
    });
    // Nothing of the test's: what it holds is its own.
    Forked own([&](std::string*) {
        int null = open("/dev/null", O_RDWR);
        if (null < 0 || dup2(null, 0) != 0 || dup2(null, 1) != 1 || dup2(null, 2) != 2 ||
            !become())
            return false;
        close_range(3, ~0u, 0);
        if (open(held.c_str(), O_RDONLY) != 3)
            _exit(1);
        execl(SLEEP, "sleep", "600", static_cast<char*>(nullptr));
        _exit(1);
    });
    ASSERT_TRUE(live::waitForProgram(root.pid(), SLEEP));
    ASSERT_TRUE(live::waitForProgram(own.pid(), SLEEP));

    const std::string program = live::copyAnyoneMayRun(VEMO_PROGRAM, directory.path());
    ASSERT_NE(program, "");
    live::Run run = live::runChoosingReader(program, {}, become);
    ASSERT_EQ(run.status, 0) << run.err;
    Report report = parseReport(run.out);
    std::size_t unreadable = 0;
    for (const auto& p : report.processes) {
        const std::string& line = p.second.line;
        EXPECT_NE(line.substr(line.rfind('\t')), "\t") << line;
        EXPECT_NE(line.substr(line.rfind('\t')), "\t[]") << line;
        unreadable += p.second.lines == std::vector<std::string>{"\t(unreadable)"} ? 1 : 0;
    }
    EXPECT_EQ(run.err, "vemo: the open files of " + std::to_string(unreadable) +
                           " processes could not be read; root can read them\n");
    ASSERT_EQ(report.processes.count(root.pid()), 1u);
    EXPECT_EQ(report.processes[root.pid()].line, unreadableProcessLine(root.pid(), getpid(), "[sleep]"));
    EXPECT_EQ(report.processes[root.pid()].lines, std::vector<std::string>{"\t(unreadable)"});
    ASSERT_EQ(report.processes.count(own.pid()), 1u);
    const ReportedProcess& o = report.processes[own.pid()];
    EXPECT_EQ(o.line, processLine(own.pid(), getpid(), live::descriptorCount(own.pid()), "sleep",
                                  live::userColumn(uid)));
    EXPECT_EQ(o.lines, numberedLike(o, {"0\tCHR\trw--\t/dev/null", "4\tREG\tr---\t" + held}));
}

}  // namespace
