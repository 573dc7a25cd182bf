// -t, -k, +D and +d, -c by prefix and expression, -d and a TCP client's end
// by port, on this machine, on processes of the test's own: whole answers,
// the description numbers read from them (they depend on what the rest of
// the machine holds).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "forked.h"
#include "live_support.h"

namespace {

using live::FILE_HEADER;
using live::Forked;
using live::linesOf;
using live::runProgram;
using live::TemporaryDirectory;

std::string number(long n) { return std::to_string(n); }

std::vector<long> numbersOf(const std::string& message) {
    std::vector<long> numbers;
    std::istringstream in(message);
    for (long n; in >> n;)
        numbers.push_back(n);
    return numbers;
}

// A forked process that holds each of files open for reading, and a child
// of its own that inherited them; its message is the child's pid, then the
// descriptor of each file.
class HolderWithChild {
public:
    explicit HolderWithChild(const std::vector<std::string>& files)
        : forked_([files](std::string* message) {
              std::string fds;
              for (const std::string& file : files) {
                  int fd = open(file.c_str(), O_RDONLY);
                  if (fd < 0)
                      return false;
                  fds += " " + number(fd);
              }
              pid_t parent = getpid();
              pid_t child = fork();
              if (child == 0) {
                  prctl(PR_SET_PDEATHSIG, SIGKILL);
                  if (getppid() != parent)
                      _exit(1);
                  Forked::closeReadyPipe();
                  for (;;)
                      pause();
              }
              *message = number(child) + fds;
              return child > 0;
          }) {}
    pid_t pid() const { return forked_.pid(); }
    long child() const { return numbersOf(forked_.message()).at(0); }
    long fd(std::size_t file) const { return numbersOf(forked_.message()).at(file + 1); }

private:
    Forked forked_;
};

// The description number of an answer's line at index, or "?".
std::string descriptionAt(const std::string& answer, std::size_t index) {
    std::vector<std::string> lines = linesOf(answer);
    return index < lines.size() ? live::fieldOf(lines[index], 1) : "?";
}

// -t: the holder and the child that inherited the file, ascending, once
// each, though it holds two descriptions of it; a file nothing holds gets
// a line on standard error and nothing on standard output.
TEST(LiveNarrowing, PidsOfAFileHeldAndInherited) {
    TemporaryDirectory directory;
    const std::string held = directory.path() + "/held";
    const std::string free = directory.path() + "/free";
    std::ofstream(held) << "held";
    std::ofstream(free) << "free";
    HolderWithChild holder({held, held});
    std::vector<long> pids = {long(holder.pid()), holder.child()};
    std::sort(pids.begin(), pids.end());
    live::Run run = runProgram(VEMO_PROGRAM, {"-t", held});
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, number(pids[0]) + "\n" + number(pids[1]) + "\n");

    run = runProgram(VEMO_PROGRAM, {"-t", free});
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "vemo: nothing holds " + free + "\n");
    EXPECT_EQ(run.status, 1);
}

// Whether pid has ended (a zombie until the test waits for it) within some
// seconds.
bool endsSoon(pid_t pid) {
    for (int i = 0; i < 200; ++i) {
        std::ifstream stat("/proc/" + number(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        std::size_t close = text.rfind(')');
        if (close == std::string::npos || text.compare(close, 4, ") Z ") == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// -k never signals vemo itself: an answer of vemo alone signals nothing,
// and says so. A copy of its own, which nothing else runs.
TEST(LiveNarrowing, SignalsNothingWhereOnlyItselfHolds) {
    TemporaryDirectory directory;
    const std::string copy = directory.path() + "/vemo";
    {
        std::ifstream in(VEMO_PROGRAM, std::ios::binary);
        std::ofstream(copy, std::ios::binary) << in.rdbuf();
    }
    ASSERT_EQ(chmod(copy.c_str(), 0755), 0);
    live::Run run = runProgram(copy, {"-k", "--signal", "CONT", copy});
    EXPECT_EQ((std::vector<std::string>{run.out, run.err, std::to_string(run.status)}),
              (std::vector<std::string>{
                  "", "vemo: the answer names no process but vemo itself: nothing signalled\n",
                  "1"}));
}

// -k with a signal of choice: the holder and its child get it, each a
// line; nothing that does not hold the file does.
TEST(LiveNarrowing, SignalsTheHolders) {
    TemporaryDirectory directory;
    const std::string held = directory.path() + "/held";
    std::ofstream(held) << "held";
    HolderWithChild holder({held});
    HolderWithChild bystander({});
    std::vector<long> pids = {long(holder.pid()), holder.child()};
    std::sort(pids.begin(), pids.end());
    const std::string name = live::thisProgramName();
    live::Run run = runProgram(VEMO_PROGRAM, {"-k", "--signal", "term", held});
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, number(pids[0]) + "\tTERM\t" + name + "\n" + number(pids[1]) + "\tTERM\t" +
                           name + "\n");
    EXPECT_TRUE(endsSoon(holder.pid()));
    EXPECT_EQ(kill(bystander.pid(), 0), 0);
    std::ifstream stat("/proc/" + number(bystander.pid()) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find(") Z "), std::string::npos);
}

// +D: files deep below DIR, and not one beside it; +d: DIR's own entries,
// not those further down.
TEST(LiveNarrowing, DirectoryTree) {
    TemporaryDirectory directory, outside;
    const std::string tree = directory.path() + "/tree";
    const std::string deep = tree + "/a/b/c";
    ASSERT_EQ(mkdir(tree.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((tree + "/a").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((tree + "/a/b").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
    const std::string top = tree + "/top", below = deep + "/below";
    const std::string beside = outside.path() + "/beside";
    const std::string lookalike = tree + "-not";
    for (const std::string& file : {top, below, beside, lookalike})
        std::ofstream(file) << "four";
    HolderWithChild holder({below, beside, top, lookalike});
    const std::string name = live::thisProgramName();
    auto holders = [&](long fd) {
        return "\t\t" + number(holder.pid()) + "\t" + number(getpid()) + "\t-\t" + number(fd) +
               "\t" + name + "\n" + "\t\t" + number(holder.child()) + "\t" +
               number(holder.pid()) + "\t" + number(holder.pid()) + "\t" + number(fd) + "\t" +
               name + "\n";
    };
    live::Run run = runProgram(VEMO_PROGRAM, {"+D", tree});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, FILE_HEADER + tree + "\n" + "\t" + descriptionAt(run.out, 4) +
                           "\t4\tREG\tr---\t" + below + "\n" + holders(holder.fd(0)) + "\t" +
                           descriptionAt(run.out, 7) + "\t4\tREG\tr---\t" + top + "\n" +
                           holders(holder.fd(2)));
    run = runProgram(VEMO_PROGRAM, {"--dir", tree});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, FILE_HEADER + tree + "\n" + "\t" + descriptionAt(run.out, 4) +
                           "\t4\tREG\tr---\t" + top + "\n" + holders(holder.fd(2)));
    run = runProgram(VEMO_PROGRAM, {"+d", tree + "/a"});
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "vemo: nothing holds " + tree + "/a\n");
    EXPECT_EQ(run.status, 1);
    run = runProgram(VEMO_PROGRAM, {"+D", top});
    EXPECT_EQ(run.err, "vemo: " + top + ": not a directory\n");
    EXPECT_EQ(run.status, 1);
}

// -c by a prefix of the command name and by an expression; a name that
// matches no process.
TEST(LiveNarrowing, CommandByPrefixAndExpression) {
    // Named after the test's pid: the other reader's run may be asking too.
    const std::string tag = "vc" + number(getpid());
    const std::string probe = tag + "-probe";
    Forked named([&](std::string*) { return prctl(PR_SET_NAME, probe.c_str()) == 0; });
    for (const std::string& asked : {tag + "-pr", "/^" + tag + "-p.obe$/"}) {
        SCOPED_TRACE(asked);
        live::Run run = runProgram(VEMO_PROGRAM, {"-t", "-c", asked});
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, number(named.pid()) + "\n");
    }
    live::Run run = runProgram(VEMO_PROGRAM, {"-c", probe + "-of-no-process"});
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "vemo: no process selected\n");
    EXPECT_EQ(run.status, 1);
}

// The FD column of a --pid file line, or "".
std::string fdsOf(const std::string& line) {
    return line.size() > 1 && line[0] == '\t' ? live::fieldOf(line, 2) : "";
}

// -d ^mem: the --pid answer without its mappings, the FD column of a file
// also mapped without its mem; -d 0-2: only the standard streams.
TEST(LiveNarrowing, DescriptorsWithoutMappings) {
    TemporaryDirectory directory;
    const std::string held = directory.path() + "/held";
    std::ofstream(held) << "held";
    HolderWithChild holder({held});
    const std::string pid = number(holder.pid());
    live::Run whole = runProgram(VEMO_PROGRAM, {"-p", pid});
    ASSERT_EQ(whole.status, 0) << whole.err;
    std::string withoutMem, streams;
    bool mapped = false;
    std::vector<std::string> lines = linesOf(whole.out);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const std::string fds = i >= 2 ? fdsOf(line) : "";
        if (fds == "mem") {
            mapped = true;
            continue;
        }
        std::string kept = line;
        if (fds.size() > 4 && fds.compare(fds.size() - 4, 4, ",mem") == 0) {
            std::size_t at = line.find("\t" + fds + "\t");
            kept = line.substr(0, at + 1) + fds.substr(0, fds.size() - 4) +
                   line.substr(at + 1 + fds.size());
        }
        withoutMem += kept + "\n";
        std::istringstream numbers(fds);
        bool standard = true;
        for (std::string fd; std::getline(numbers, fd, ',');)
            standard = standard && (fd == "0" || fd == "1" || fd == "2");
        if (standard)
            streams += line + "\n";
    }
    ASSERT_TRUE(mapped) << whole.out;
    live::Run run = runProgram(VEMO_PROGRAM, {"-p", pid, "-d", "^mem"});
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    // Renumbered, and without the sizes of what the test inherited (CTest's
    // log grows while tests beside it end).
    EXPECT_EQ(live::renumbered(run.out), live::renumbered(withoutMem));
    run = runProgram(VEMO_PROGRAM, {"-p", pid, "-d", "0-2"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(live::renumbered(run.out), live::renumbered(streams));
}

// A TCP connection on the loopback address within one process: the
// listener, the connection it accepted and the client's, whose local port
// is another; all three by the listener's port, as PORT/tcp, :PORT and -i;
// the two ends of the connection by the client's port; -s by state.
TEST(LiveNarrowing, TcpClientEndByPort) {
    Forked server([](std::string* message) {
        int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address;
        std::memset(&address, 0, sizeof address);
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(listener, 1) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return false;
        int client = socket(AF_INET, SOCK_STREAM, 0);
        if (client < 0 || connect(client, reinterpret_cast<sockaddr*>(&address), length) != 0)
            return false;
        int accepted = accept(listener, nullptr, nullptr);
        sockaddr_in local;
        socklen_t localLength = sizeof local;
        if (accepted < 0 ||
            getsockname(client, reinterpret_cast<sockaddr*>(&local), &localLength) != 0)
            return false;
        *message = number(ntohs(address.sin_port)) + " " + number(ntohs(local.sin_port)) + " " +
                   number(listener) + " " + number(client) + " " + number(accepted);
        return true;
    });
    std::vector<long> said = numbersOf(server.message());
    ASSERT_EQ(said.size(), 5u) << server.message();
    const std::string port = number(said[0]), clientPort = number(said[1]);
    const std::string holder = "\t\t" + number(server.pid()) + "\t" + number(getpid()) + "\t-\t";
    const std::string name = "\t" + live::thisProgramName() + "\n";
    // Each description with its holder, in the answer's order.
    const std::vector<std::string> expected = {
        "TCP\trw--\tstate=listen laddr=127.0.0.1:" + port + "\n" + holder + number(said[2]) + name,
        "TCP\trw--\tstate=established laddr=127.0.0.1:" + clientPort + " raddr=127.0.0.1:" + port +
            "\n" + holder + number(said[3]) + name,
        "TCP\trw--\tstate=established laddr=127.0.0.1:" + port + " raddr=127.0.0.1:" +
            clientPort + "\n" + holder + number(said[4]) + name,
    };
    const struct {
        std::vector<std::string> args;
        std::string fileLine;
        std::vector<std::size_t> shown;  // of expected
    } cases[] = {
        {{port + "/tcp"}, port + "/tcp", {0, 1, 2}},
        {{port + "/TCP"}, port + "/TCP", {0, 1, 2}},
        {{":" + port}, ":" + port, {0, 1, 2}},
        {{"-i", "4tcp@127.0.0.1:" + port}, "-i 4tcp@127.0.0.1:" + port, {0, 1, 2}},
        {{"-i:" + clientPort}, "-i :" + clientPort, {1, 2}},
        {{"--inet=:" + port, "-s", "TCP:LISTEN"}, "-i :" + port, {0}},
        {{"-s", "tcp:^listen", port + "/tcp"}, port + "/tcp", {1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fileLine);
        live::Run run = runProgram(VEMO_PROGRAM, c.args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        std::vector<std::string> lines = linesOf(run.out);
        ASSERT_EQ(lines.size(), 4 + 2 * c.shown.size()) << run.out;
        EXPECT_EQ(lines[3], c.fileLine);
        // The descriptions in the order of the snapshot, each whole.
        std::vector<std::string> blocks;
        for (std::size_t at = 4; at + 1 < lines.size(); at += 2) {
            std::string line = lines[at];
            std::size_t kind = line.find("\tTCP");
            ASSERT_NE(kind, std::string::npos) << run.out;
            EXPECT_EQ(line.substr(0, kind), "\t" + descriptionAt(run.out, at) + "\t0");
            blocks.push_back(line.substr(kind + 1) + "\n" + lines[at + 1] + "\n");
        }
        std::sort(blocks.begin(), blocks.end());
        std::vector<std::string> sorted;
        for (std::size_t k : c.shown)
            sorted.push_back(expected[k]);
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(blocks, sorted);
    }
}

}  // namespace
