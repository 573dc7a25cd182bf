// vemo PORT/tcp, PORT/udp, a unix socket's path and /proc/PID/fd/N of a
// pipe, a socket and an eventfd, on this machine, on processes of the
// test's own: whole answers, the description numbers read from them (they
// depend on what the rest of the machine holds).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include <gtest/gtest.h>

#include "forked.h"
#include "live_support.h"

namespace {

using live::Forked;
using live::runProgram;
using live::linesOf;
using live::FILE_HEADER;
using live::TemporaryDirectory;


// The description numbers of the description lines (one tab) of an answer.
std::vector<std::string> descriptionNumbers(const std::string& answer) {
    std::vector<std::string> numbers;
    for (const std::string& line : linesOf(answer)) {
        if (line.size() > 1 && line[0] == '\t' && std::isdigit(static_cast<unsigned char>(line[1])))
            numbers.push_back(line.substr(1, line.find('\t', 1) - 1));
    }
    return numbers;
}

std::string number(long n) { return std::to_string(n); }

// The words of a message: "a b c".
std::vector<long> numbersOf(const std::string& message) {
    std::vector<long> numbers;
    std::istringstream in(message);
    for (long n; in >> n;)
        numbers.push_back(n);
    return numbers;
}

// A child of a forked test process that ends with it, without the test's
// ready pipe.
pid_t forkChild() {
    pid_t parent = getpid();
    pid_t child = fork();
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(1);
        Forked::closeReadyPipe();
    }
    return child;
}

// The child says it is set up by closing its end of ends.
bool childReady(int ends[2], pid_t child) {
    close(ends[1]);
    char byte = 0;
    bool ready = child > 0 && read(ends[0], &byte, 1) == 0;
    close(ends[0]);
    return ready;
}

// A socket of family and type bound to the loopback address and port 0,
// listening when it is a stream; its port in *port. -1 when the machine
// has no such address.
int boundSocket(int family, int type, int* port) {
    int fd = socket(family, type, 0);
    if (fd < 0)
        return -1;
    sockaddr_storage address;
    std::memset(&address, 0, sizeof address);
    socklen_t length;
    if (family == AF_INET) {
        sockaddr_in* in = reinterpret_cast<sockaddr_in*>(&address);
        in->sin_family = AF_INET;
        in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof *in;
    } else {
        sockaddr_in6* in6 = reinterpret_cast<sockaddr_in6*>(&address);
        in6->sin6_family = AF_INET6;
        in6->sin6_addr = in6addr_loopback;
        length = sizeof *in6;
    }
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        (type == SOCK_STREAM && listen(fd, 4) != 0) ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        return -1;
    }
    *port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&address)->sin_port
                                    : reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    return fd;
}

// Whether this machine has the IPv6 loopback address.
bool hasIpv6Loopback() {
    int port = 0;
    int fd = boundSocket(AF_INET6, SOCK_DGRAM, &port);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

// A TCP listener on the loopback address of family, made by a forked
// process that then forks a worker, which inherits it: asked by its port
// and by /proc/PID/fd/N, the parent holds it in its own right, the worker
// from the parent.
void expectInheritedListener(int family) {
    const std::string name = live::thisProgramName();
    Forked parent([&](std::string* message) {
        int port = 0;
        int fd = boundSocket(family, SOCK_STREAM, &port);
        if (fd < 0)
            return false;
        int ends[2];
        if (pipe(ends) != 0)
            return false;
        pid_t worker = forkChild();
        if (worker == 0) {
            close(ends[0]);
            close(ends[1]);
            for (;;)
                pause();
        }
        *message = number(worker) + " " + number(port) + " " + number(fd);
        return childReady(ends, worker);
    });
    std::vector<long> said = numbersOf(parent.message());
    ASSERT_EQ(said.size(), 3u) << parent.message();
    const long worker = said[0], port = said[1], fd = said[2];
    const std::string line = family == AF_INET
                                 ? "TCP\trw--\tstate=listen laddr=127.0.0.1:" + number(port)
                                 : "TCPv6\trw--\tstate=listen laddr=[::1]:" + number(port);
    for (const std::string& asked :
         {number(port) + "/tcp", "/proc/" + number(parent.pid()) + "/fd/" + number(fd)}) {
        SCOPED_TRACE(asked);
        live::Run run = runProgram(VEMO_PROGRAM, {asked});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        std::vector<std::string> numbers = descriptionNumbers(run.out);
        ASSERT_EQ(numbers.size(), 1u) << run.out;
        EXPECT_EQ(run.out, FILE_HEADER + asked + "\n" +
                               "\t" + numbers[0] + "\t0\t" + line + "\n" +
                               "\t\t" + number(parent.pid()) + "\t" + number(getpid()) + "\t-\t" +
                               number(fd) + "\t" + name + "\n" +
                               "\t\t" + number(worker) + "\t" + number(parent.pid()) + "\t" +
                               number(parent.pid()) + "\t" + number(fd) + "\t" + name + "\n");
    }
}

TEST(LiveSockets, TcpListenerInheritedByAWorker) { expectInheritedListener(AF_INET); }

TEST(LiveSockets, Tcp6ListenerInheritedByAWorker) {
    if (!hasIpv6Loopback())
        GTEST_SKIP() << "no ::1 on this machine";
    expectInheritedListener(AF_INET6);
}

// A bound UDP socket by its port, IPv4 and IPv6 alike (both bound to the
// same port where the machine has ::1); not by the TCP port of that number.
TEST(LiveSockets, UdpPort) {
    const bool six = hasIpv6Loopback();
    Forked holder([&](std::string* message) {
        int port = 0;
        int fd = boundSocket(AF_INET, SOCK_DGRAM, &port);
        if (fd < 0)
            return false;
        *message = number(port) + " " + number(fd);
        if (six) {
            int fd6 = socket(AF_INET6, SOCK_DGRAM, 0);
            sockaddr_in6 address;
            std::memset(&address, 0, sizeof address);
            address.sin6_family = AF_INET6;
            address.sin6_addr = in6addr_loopback;
            address.sin6_port = htons(std::uint16_t(port));
            if (fd6 < 0 ||
                bind(fd6, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
                return false;
            *message += " " + number(fd6);
        }
        return true;
    });
    std::vector<long> said = numbersOf(holder.message());
    ASSERT_EQ(said.size(), six ? 3u : 2u) << holder.message();
    const long port = said[0];
    const std::string name = live::thisProgramName();
    const std::string asked = number(port) + "/udp";
    live::Run run = runProgram(VEMO_PROGRAM, {asked});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::vector<std::string> numbers = descriptionNumbers(run.out);
    ASSERT_EQ(numbers.size(), six ? 2u : 1u) << run.out;
    std::string expected = FILE_HEADER + asked + "\n" +
                           "\t" + numbers[0] + "\t0\tUDP\trw--\tstate=UNCONN laddr=127.0.0.1:" +
                           number(port) + "\n" +
                           "\t\t" + number(holder.pid()) + "\t" + number(getpid()) + "\t-\t" +
                           number(said[1]) + "\t" + name + "\n";
    if (six)
        expected += "\t" + numbers[1] + "\t0\tUDPv6\trw--\tstate=UNCONN laddr=[::1]:" +
                    number(port) + "\n" +
                    "\t\t" + number(holder.pid()) + "\t" + number(getpid()) + "\t-\t" +
                    number(said[2]) + "\t" + name + "\n";
    EXPECT_EQ(run.out, expected);
    live::Run tcp = runProgram(VEMO_PROGRAM, {number(port) + "/tcp"});
    EXPECT_EQ(tcp.out.find("UDP"), std::string::npos) << tcp.out;
}

// A unix socket by the path it is bound to, as given and through a link:
// the listener and the connection it accepted, and with that the other end
// of the connection, the client's, which has no path. A file of another
// kind at a path names no socket.
TEST(LiveSockets, UnixSocketByItsPath) {
    TemporaryDirectory directory;
    char* resolved = realpath(directory.path().c_str(), nullptr);
    ASSERT_NE(resolved, nullptr);
    const std::string d = resolved;
    std::free(resolved);
    const std::string path = d + "/x.sock";
    ASSERT_EQ(symlink("x.sock", (d + "/link").c_str()), 0);
    Forked holder([&](std::string* message) {
        sockaddr_un address;
        std::memset(&address, 0, sizeof address);
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof address.sun_path)
            return false;
        std::memcpy(address.sun_path, path.data(), path.size());
        int listener = socket(AF_UNIX, SOCK_STREAM, 0);
        int client = socket(AF_UNIX, SOCK_STREAM, 0);
        if (listener < 0 || client < 0 ||
            bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener, 4) != 0 ||
            connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return false;
        int accepted = accept(listener, nullptr, nullptr);
        *message = number(listener) + " " + number(accepted) + " " + number(client);
        return accepted >= 0;
    });
    std::vector<long> said = numbersOf(holder.message());
    ASSERT_EQ(said.size(), 3u) << holder.message();
    const std::string name = live::thisProgramName();
    const std::string held = "\t\t" + number(holder.pid()) + "\t" + number(getpid()) + "\t-\t";
    for (const std::string& asked : {path, d + "/link", d + "/../" + d.substr(d.rfind('/') + 1) +
                                                            "/./x.sock"}) {
        SCOPED_TRACE(asked);
        live::Run run = runProgram(VEMO_PROGRAM, {asked});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        std::vector<std::string> numbers = descriptionNumbers(run.out);
        // Without the kernel's diagnostics the client's end is not known.
        const bool peers = live::unixDiagnosticsAnswer();
        ASSERT_EQ(numbers.size(), peers ? 3u : 2u) << run.out;
        const std::string client =
            peers ? "\t" + numbers[1] + "\t0\tUNIX\trw--\tstate=connected type=stream\n" + held +
                        number(said[2]) + "\t" + name + "\n"
                  : "";
        EXPECT_EQ(run.out, FILE_HEADER + asked + "\n" +
                               "\t" + numbers[0] + "\t0\tUNIX\trw--\tstate=listen path=" + path +
                               " type=stream\n" +
                               held + number(said[0]) + "\t" + name + "\n" + client +
                               "\t" + numbers.back() + "\t0\tUNIX\trw--\tstate=connected path=" +
                               path + " type=stream\n" +
                               held + number(said[1]) + "\t" + name + "\n");
    }
}

// /proc/PID/fd/N of a pipe between a process and its child, which each
// closed the other end: both ends, each with its holder, asked by either
// end, or through a link; of an eventfd the child inherited: the one
// description with both holders.
TEST(LiveSockets, PipeBetweenTwoProcessesByEitherEnd) {
    TemporaryDirectory directory;
    Forked writer([&](std::string* message) {
        int ends[2];
        int ready[2];
        int counter = eventfd(0, 0);
        if (counter < 0 || pipe(ends) != 0 || pipe(ready) != 0)
            return false;
        pid_t reader = forkChild();
        if (reader == 0) {
            close(ends[1]);
            close(ready[0]);
            close(ready[1]);
            for (;;)
                pause();
        }
        close(ends[0]);
        *message = number(reader) + " " + number(ends[1]) + " " + number(ends[0]) + " " +
                   number(counter);
        return childReady(ready, reader);
    });
    std::vector<long> said = numbersOf(writer.message());
    ASSERT_EQ(said.size(), 4u) << writer.message();
    const long reader = said[0], writeEnd = said[1], readEnd = said[2], counter = said[3];
    const std::string writerFd = "/proc/" + number(writer.pid()) + "/fd/";
    char link[64] = {0};
    ASSERT_GT(readlink((writerFd + number(writeEnd)).c_str(), link, sizeof link - 1), 0);
    const std::string pipe = link;
    ASSERT_EQ(pipe.rfind("pipe:[", 0), 0u) << pipe;
    const std::string viaLink = directory.path() + "/end";
    ASSERT_EQ(symlink((writerFd + number(writeEnd)).c_str(), viaLink.c_str()), 0);

    const std::string name = live::thisProgramName();
    const std::string writeLines = "\t0\tFIFO\t-w--\t" + pipe + "\n" +
                                   "\t\t" + number(writer.pid()) + "\t" + number(getpid()) +
                                   "\t-\t" + number(writeEnd) + "\t" + name + "\n";
    const std::string readLines = "\t0\tFIFO\tr---\t" + pipe + "\n" +
                                  "\t\t" + number(reader) + "\t" + number(writer.pid()) + "\t-\t" +
                                  number(readEnd) + "\t" + name + "\n";
    // Descriptions come in the order of their first holders, by pid.
    const bool writerFirst = writer.pid() < reader;
    for (const std::string& asked :
         {writerFd + number(writeEnd), "/proc/" + number(reader) + "/fd/" + number(readEnd),
          viaLink}) {
        SCOPED_TRACE(asked);
        live::Run run = runProgram(VEMO_PROGRAM, {asked});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        std::vector<std::string> numbers = descriptionNumbers(run.out);
        ASSERT_EQ(numbers.size(), 2u) << run.out;
        EXPECT_EQ(run.out, FILE_HEADER + asked + "\n" +
                               "\t" + numbers[0] + (writerFirst ? writeLines : readLines) +
                               "\t" + numbers[1] + (writerFirst ? readLines : writeLines));
    }
    // The writer's descriptor asked with -p of the reader alone: the
    // reader's end, found through the writer, which -p does not show.
    {
        const std::string asked = writerFd + number(writeEnd);
        live::Run run = runProgram(VEMO_PROGRAM, {"-p", number(reader), asked});
        ASSERT_EQ(run.status, 0) << run.err;
        std::vector<std::string> numbers = descriptionNumbers(run.out);
        ASSERT_EQ(numbers.size(), 1u) << run.out;
        EXPECT_EQ(run.out, FILE_HEADER + asked + "\n\t" + numbers[0] + readLines);
    }

    const std::string asked = writerFd + number(counter);
    live::Run run = runProgram(VEMO_PROGRAM, {asked});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> numbers = descriptionNumbers(run.out);
    ASSERT_EQ(numbers.size(), 1u) << run.out;
    EXPECT_EQ(run.out, FILE_HEADER + asked + "\n" +
                           "\t" + numbers[0] + "\t0\ta_inode\trw--\tanon_inode:[eventfd]\n" +
                           "\t\t" + number(writer.pid()) + "\t" + number(getpid()) + "\t-\t" +
                           number(counter) + "\t" + name + "\n" +
                           "\t\t" + number(reader) + "\t" + number(writer.pid()) + "\t" +
                           number(writer.pid()) + "\t" + number(counter) + "\t" + name + "\n");
}

}  // namespace
