// A socket's network namespace and the other end of a connection, on this
// machine, on processes of the test's own: whole answers, the description
// numbers read from them (they depend on what the rest of the machine
// holds).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>

#include <gtest/gtest.h>

#include "forked.h"
#include "live_support.h"

namespace {

using live::FILE_HEADER;
using live::Forked;
using live::linesOf;
using live::runProgram;

std::string number(long n) { return std::to_string(n); }

std::vector<long> numbersOf(const std::string& message) {
    std::vector<long> numbers;
    std::istringstream in(message);
    for (long n; in >> n;)
        numbers.push_back(n);
    return numbers;
}

// A TCP listener on the loopback address; its port in *port.
int listener(int* port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(fd, 4) != 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return -1;
    *port = ntohs(address.sin_port);
    return fd;
}

// The inode of a process's network namespace.
unsigned long long netnsOf(pid_t pid) {
    struct stat status;
    return stat(("/proc/" + number(pid) + "/ns/net").c_str(), &status) == 0
               ? (unsigned long long)status.st_ino
               : 0;
}

// A listener in a network namespace of the test's own: its line names the
// namespace, which a socket of vemo's own namespace does not.
TEST(LiveSocketFacts, ListenerInAnotherNetworkNamespace) {
    if (geteuid() != 0)
        GTEST_SKIP() << "a network namespace of the test's own needs root";
    Forked inside([](std::string* message) {
        if (unshare(CLONE_NEWNET) != 0) {
            *message = std::string("unshare: ") + std::strerror(errno);
            return true;
        }
        // The loopback device of a new namespace is down: any address.
        int port = 0;
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address;
        std::memset(&address, 0, sizeof address);
        address.sin_family = AF_INET;
        socklen_t length = sizeof address;
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(fd, 4) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return false;
        port = ntohs(address.sin_port);
        *message = number(port) + " " + number(fd);
        return true;
    });
    std::vector<long> said = numbersOf(inside.message());
    if (said.size() != 2)
        GTEST_SKIP() << "no network namespace here: " << inside.message();
    const long port = said[0], fd = said[1];
    const unsigned long long netns = netnsOf(inside.pid());
    ASSERT_NE(netns, 0u);
    ASSERT_NE(netns, netnsOf(getpid()));
    const std::string asked = number(port) + "/tcp";
    live::Run run = runProgram(VEMO_PROGRAM, {asked});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::vector<std::string> lines = linesOf(run.out);
    ASSERT_EQ(lines.size(), 6u) << run.out;
    EXPECT_EQ(run.out, FILE_HEADER + asked + "\n\t" + live::fieldOf(lines[4], 1) +
                           "\t0\tTCP\trw--\tstate=listen laddr=0.0.0.0:" + number(port) +
                           " netns=" + std::to_string(netns) + "\n\t\t" + number(inside.pid()) +
                           "\t" + number(getpid()) + "\t-\t" + number(fd) + "\t" +
                           live::thisProgramName() + "\n");

    // One of vemo's own namespace says none.
    int ownPort = 0;
    int own = listener(&ownPort);
    ASSERT_GE(own, 0);
    run = runProgram(VEMO_PROGRAM, {number(ownPort) + "/tcp"});
    close(own);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find("netns="), std::string::npos) << run.out;
}

// A TCP connection between two processes of the test's own: the client's
// socket by its descriptor comes with the server's end and its holder.
TEST(LiveSocketFacts, OtherEndOfATcpConnection) {
    int port = 0;
    int listening = listener(&port);
    ASSERT_GE(listening, 0);
    Forked client([port](std::string* message) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address;
        std::memset(&address, 0, sizeof address);
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(std::uint16_t(port));
        socklen_t length = sizeof address;
        if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return false;
        *message = number(fd) + " " + number(ntohs(address.sin_port));
        return true;
    });
    std::vector<long> said = numbersOf(client.message());
    ASSERT_EQ(said.size(), 2u) << client.message();
    int accepted = accept(listening, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    Forked server([](std::string*) { return true; });  // holds it from the test
    close(accepted);
    close(listening);
    const std::string clientPort = number(said[1]);
    const std::string asked = "/proc/" + number(client.pid()) + "/fd/" + number(said[0]);
    live::Run run = runProgram(VEMO_PROGRAM, {asked});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::vector<std::string> lines = linesOf(run.out);
    ASSERT_EQ(lines.size(), 8u) << run.out;
    const std::string name = live::thisProgramName();
    const std::string clientBlock = "TCP\trw--\tstate=established laddr=127.0.0.1:" + clientPort +
                                    " raddr=127.0.0.1:" + number(port) + "\n\t\t" +
                                    number(client.pid()) + "\t" + number(getpid()) + "\t-\t" +
                                    number(said[0]) + "\t" + name + "\n";
    const std::string serverBlock = "TCP\trw--\tstate=established laddr=127.0.0.1:" +
                                    number(port) + " raddr=127.0.0.1:" + clientPort + "\n\t\t" +
                                    number(server.pid()) + "\t" + number(getpid()) + "\t-\t" +
                                    number(accepted) + "\t" + name + "\n";
    // The two descriptions in the snapshot's order, each whole.
    std::vector<std::string> blocks;
    for (std::size_t at = 4; at + 1 < lines.size(); at += 2) {
        std::string prefix = "\t" + live::fieldOf(lines[at], 1) + "\t0\t";
        ASSERT_EQ(lines[at].compare(0, prefix.size(), prefix), 0) << run.out;
        blocks.push_back(lines[at].substr(prefix.size()) + "\n" + lines[at + 1] + "\n");
    }
    std::sort(blocks.begin(), blocks.end());
    std::vector<std::string> expected = {clientBlock, serverBlock};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(blocks, expected);
    EXPECT_EQ(lines[3], asked);

    // Asked by the client's pid alone, the server's process is not read,
    // and its end is named all the same.
    char link[64] = {};
    const std::string serverFd = "/proc/" + number(server.pid()) + "/fd/" + number(accepted);
    ASSERT_GT(readlink(serverFd.c_str(), link, sizeof link - 1), 0);
    const std::string serverInode(link + std::strlen("socket:["), std::strlen(link) - 9);
    live::Run json = runProgram(VEMO_PROGRAM, {"--json", "-p", number(client.pid())});
    if (json.status == 2 && json.err.find("--json") != std::string::npos)
        return;  // a build without JSON
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_NE(json.out.find("\"peer\":" + serverInode), std::string::npos) << json.out;
}

// A unix stream connection between two processes of the test's own: the
// client's socket, which has no path, by its descriptor comes with the
// accepted end, which shows the listener's path, and its holder.
TEST(LiveSocketFacts, OtherEndOfAUnixConnection) {
    if (!live::unixDiagnosticsAnswer())
        GTEST_SKIP() << "the kernel's unix socket diagnostics do not answer here";
    live::TemporaryDirectory directory;
    const std::string path = directory.path() + "/server.sock";
    sockaddr_un address;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size());
    int listening = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listening, 0);
    ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listening, 1), 0);
    Forked client([&](std::string* message) {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return false;
        *message = number(fd);
        return true;
    });
    int accepted = accept(listening, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    close(listening);
    Forked server([](std::string*) { return true; });  // holds it from the test
    close(accepted);
    const std::string asked = "/proc/" + number(client.pid()) + "/fd/" + client.message();
    live::Run run = runProgram(VEMO_PROGRAM, {asked});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::vector<std::string> lines = linesOf(run.out);
    ASSERT_EQ(lines.size(), 8u) << run.out;
    const std::string name = live::thisProgramName();
    std::vector<std::string> blocks;
    for (std::size_t at = 4; at + 1 < lines.size(); at += 2) {
        std::string prefix = "\t" + live::fieldOf(lines[at], 1) + "\t0\t";
        ASSERT_EQ(lines[at].compare(0, prefix.size(), prefix), 0) << run.out;
        blocks.push_back(lines[at].substr(prefix.size()) + "\n" + lines[at + 1] + "\n");
    }
    std::sort(blocks.begin(), blocks.end());
    std::vector<std::string> expected = {
        "UNIX\trw--\tstate=connected path=" + path + " type=stream\n\t\t" +
            number(server.pid()) + "\t" + number(getpid()) + "\t-\t" + number(accepted) + "\t" +
            name + "\n",
        "UNIX\trw--\tstate=connected type=stream\n\t\t" + number(client.pid()) + "\t" +
            number(getpid()) + "\t-\t" + client.message() + "\t" + name + "\n"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(blocks, expected);
}

}  // namespace
