// A capture of the test's own processes replayed: every question asked of
// the image answers as vemo answered it live just before or just after the
// capture, and vemo --since the image names exactly what changed since.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "forked.h"
#include "live_support.h"

namespace {

using live::fieldOf;
using live::Forked;
using live::linesOf;
using live::runProgram;

// Where the holder keeps what it holds.
const int HELD_FD = 50, GONE_FD = 51, LISTEN_FD = 52, CLIENT_FD = 53, ACCEPTED_FD = 54,
          UNIX_FD = 55, PIPE_READ_FD = 56, PIPE_WRITE_FD = 57, LATER_FD = 60;
// How far into the held file its description has read.
const off_t HELD_POSITION = 4;

bool moveTo(int fd, int target) {
    return fd == target || (fd >= 0 && dup2(fd, target) == target && close(fd) == 0);
}

// Standard streams on /dev/null and none of the test's descriptors that an
// exec would keep: what CTest's log holds grows while the test runs. The
// close-on-exec ones left (the pipes the test talks to the child on) do
// not change.
bool leaveTheTestsFiles() {
    int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd)
        if (null < 0 || dup2(null, fd) != fd)
            return false;
    if (null > 2)
        close(null);
    std::vector<int> open;
    DIR* fds = opendir("/proc/self/fd");
    if (!fds)
        return false;
    while (dirent* entry = readdir(fds))
        if (std::isdigit(static_cast<unsigned char>(entry->d_name[0])))
            open.push_back(std::atoi(entry->d_name));
    closedir(fds);
    for (int fd : open)
        if (fd > 2 && fcntl(fd, F_GETFD) == 0)
            close(fd);
    return true;
}

// A listening TCP socket on a free port of the loopback, a connection to it
// and the accepted end; the port in *port.
bool holdConnection(int* port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    if (!moveTo(listener, LISTEN_FD) ||
        bind(LISTEN_FD, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(LISTEN_FD, 1) != 0 ||
        getsockname(LISTEN_FD, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return false;
    *port = ntohs(address.sin_port);
    int client = socket(AF_INET, SOCK_STREAM, 0);
    if (!moveTo(client, CLIENT_FD) ||
        connect(CLIENT_FD, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return false;
    return moveTo(accept(LISTEN_FD, nullptr, nullptr), ACCEPTED_FD);
}

bool holdUnixSocket(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    int bound = socket(AF_UNIX, SOCK_STREAM, 0);
    return moveTo(bound, UNIX_FD) &&
           bind(UNIX_FD, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
           listen(UNIX_FD, 1) == 0;
}

// Maps the file whole and closes it: a mapping with no descriptor.
bool mapOnly(const std::string& path) {
    struct stat status;
    int file = open(path.c_str(), O_RDONLY);
    void* at = file >= 0 && fstat(file, &status) == 0
                   ? mmap(nullptr, std::size_t(status.st_size), PROT_READ, MAP_PRIVATE, file, 0)
                   : MAP_FAILED;
    if (file >= 0)
        close(file);
    return at != MAP_FAILED;
}

// A child of the holder that inherits all it holds and ends with it; its
// pid, once it has let go of the holder's ready pipe.
pid_t startInheritor() {
    int settled[2];
    if (pipe(settled) != 0)
        return -1;
    pid_t holder = getpid();
    pid_t child = fork();
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != holder)
            _exit(1);
        Forked::closeReadyPipe();
        close(settled[0]);
        close(settled[1]);
        for (;;)
            pause();
    }
    close(settled[1]);
    char byte;
    bool gone = child > 0 && read(settled[0], &byte, 1) == 0;
    close(settled[0]);
    return gone ? child : -1;
}

// A description's number as the rest of the machine made it: counted again
// from 1 in the order of first appearance. A live answer that is narrowed
// to a few processes or files numbers the descriptions it read; a replay
// numbers the whole snapshot's.
std::string renumbered(const std::string& answer) {
    std::map<std::string, std::string> numbers;
    auto renumber = [&](const std::string& number) {
        return numbers.emplace(number, std::to_string(numbers.size() + 1)).first->second;
    };
    std::string out;
    if (answer.compare(0, 1, "{") == 0) {
        const std::string key = "\"desc\":";
        std::string::size_type at = 0, found;
        while ((found = answer.find(key, at)) != std::string::npos) {
            std::string::size_type start = found + key.size(), end = start;
            while (end < answer.size() && std::isdigit(static_cast<unsigned char>(answer[end])))
                ++end;
            out += answer.substr(at, start - at);
            out += end > start ? renumber(answer.substr(start, end - start)) : "";
            at = end;
        }
        return out + answer.substr(at);
    }
    // The column is the one the heading of the file lines names DESC, and
    // the file lines are as many tabs in as that heading; process lines
    // have none.
    std::size_t column = 0, indent = 0;
    for (const std::string& line : linesOf(answer)) {
        std::vector<std::string> fields = live::tabFields(line);
        const std::size_t tabs = line.find_first_not_of('\t');
        if (column == 0) {
            for (std::size_t i = 0; i < fields.size(); ++i)
                if (fields[i] == "DESC")
                    column = i, indent = tabs;
        } else if (tabs == indent && fields.size() > column &&
                   !fields[column].empty() &&
                   fields[column].find_first_not_of("0123456789") == std::string::npos) {
            fields[column] = renumber(fields[column]);
        }
        for (std::size_t i = 0; i < fields.size(); ++i)
            out += (i ? "\t" : "") + fields[i];
        out += "\n";
    }
    return out;
}

// Only a live snapshot names its reader.
std::string withoutReader(std::string answer) {
    for (const char* reader : {"\"reader\":\"bpf\",", "\"reader\":\"proc\","}) {
        std::string::size_type at = answer.find(reader);
        if (at != std::string::npos)
            answer.erase(at, std::strlen(reader));
    }
    return answer;
}

class CaptureReplay : public ::testing::Test {
protected:
    void SetUp() override {
        work_ = scratch_.path() + "/work";
        ASSERT_EQ(mkdir(work_.c_str(), 0755), 0);
        // The work directory a filesystem of the test's own where it may
        // mount one, in a mount namespace of its own: then nothing else
        // holds anything there, and a filesystem is a question to ask.
        mounted_ = unshare(CLONE_NEWNS) == 0 &&
                   mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                   mount("capture-replay", work_.c_str(), "tmpfs", 0, "size=1m") == 0;
        ASSERT_EQ(mkdir((work_ + "/sub").c_str(), 0755), 0);
        held_ = work_ + "/held.txt";
        mapped_ = work_ + "/mapped.bin";
        later_ = work_ + "/later.txt";
        socket_ = work_ + "/u.sock";
        std::ofstream(held_) << "0123456789";
        std::ofstream(mapped_) << std::string(8192, 'm');
        std::ofstream(later_) << "later\n";
        more_ = work_ + "/more.bin";
        std::ofstream(more_) << std::string(4096, 'x');
        std::ofstream(work_ + "/gone.txt") << "gone";
        ASSERT_EQ(pipe2(command_, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(done_, O_CLOEXEC), 0);
        const std::string work = work_, held = held_, mapped = mapped_, later = later_,
                          more = more_, unixPath = socket_;
        const int command = command_[0], done = done_[1];
        holder_ = std::make_unique<Forked>(
            [=](std::string* message) {
                if (!leaveTheTestsFiles() || chdir(work.c_str()) != 0)
                    return false;
                if (!moveTo(open(held.c_str(), O_RDONLY), HELD_FD) ||
                    lseek(HELD_FD, HELD_POSITION, SEEK_SET) != HELD_POSITION)
                    return false;
                if (!mapOnly(mapped) || !moveTo(open("gone.txt", O_RDONLY), GONE_FD) ||
                    unlink("gone.txt") != 0)
                    return false;
                int port = 0, ends[2];
                if (!holdConnection(&port) || !holdUnixSocket(unixPath) || pipe(ends) != 0 ||
                    !moveTo(ends[0], PIPE_READ_FD) || !moveTo(ends[1], PIPE_WRITE_FD))
                    return false;
                pid_t inheritor = startInheritor();
                *message = std::to_string(port) + " " + std::to_string(inheritor);
                return inheritor > 0;
            },
            [=] {
                // One change a byte, then a byte back once it is made.
                char asked;
                while (read(command, &asked, 1) == 1) {
                    bool made = (asked == 'o' && moveTo(open(later.c_str(), O_RDONLY), LATER_FD)) ||
                                (asked == 'c' && close(HELD_FD) == 0) ||
                                (asked == 'd' && chdir("sub") == 0) ||
                                (asked == 'm' && mapOnly(more));
                    if (!made || write(done, "k", 1) != 1)
                        _exit(1);
                }
            });
        std::istringstream said(holder_->message());
        said >> port_ >> inheritor_;
        holderPid_ = std::to_string(holder_->pid());
        inheritorPid_ = std::to_string(inheritor_);
        image_ = images_.path() + "/moment.lnximage";
    }
    void TearDown() override {
        holder_.reset();
        for (int fd : {command_[0], command_[1], done_[0], done_[1]})
            close(fd);
        if (mounted_)
            umount2(work_.c_str(), MNT_DETACH);
    }

    // Asks the holder for one change and waits until it is made.
    void change(char asked) {
        char byte = 0;
        ASSERT_EQ(write(command_[1], &asked, 1), 1);
        ASSERT_EQ(read(done_[0], &byte, 1), 1);
    }
    void capture(const std::string& image) {
        live::Run run = runProgram(VEMO_CAPTURE_PROGRAM, {image});
        ASSERT_EQ(run.status, 0) << run.err;
        ASSERT_EQ(run.err, "");
    }
    std::vector<std::string> children() const {
        return {"-p", holderPid_, "-p", inheritorPid_};
    }
    static std::vector<std::string> with(std::vector<std::string> args,
                                         const std::vector<std::string>& more) {
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }

    // The image in a directory of its own: vemo-capture holds the directory
    // it writes in, which would then be one more holder of the scratch one.
    live::TemporaryDirectory scratch_, images_;
    std::string work_, held_, mapped_, later_, more_, socket_, image_;
    int command_[2] = {-1, -1}, done_[2] = {-1, -1};
    std::unique_ptr<Forked> holder_;
    bool mounted_ = false;
    int port_ = 0;
    pid_t inheritor_ = -1;
    std::string holderPid_, inheritorPid_;
};

TEST_F(CaptureReplay, EveryQuestionAnswersAsLive) {
    const std::string tcp = std::to_string(port_) + "/tcp";
    const std::string anyProtocol = ":" + std::to_string(port_);
    // Each asks only of the children, or of a file or port of the test's own.
    std::vector<std::vector<std::string>> questions = {
        children(),
        with(children(), {"-d", "^mem"}),
        {held_},
        {work_},
        {mapped_},
        {socket_},
        {tcp},
        {anyProtocol},
        {held_, tcp, socket_},
        {"-i", "tcp@127.0.0.1" + anyProtocol},
        {"-i", anyProtocol, "-s", "tcp:listen"},
        {"-i", "4" + anyProtocol, "-s", "tcp:^listen"},
        {"+d", work_},
        {"+D", scratch_.path()},
        with({"--deleted"}, children()),
        with({"-t"}, children()),
        {"-t", work_},
        {"-t", tcp},
        with({"--json"}, children()),
        {"--json", held_},
        {"--json", work_},
        {"--json", mapped_},
        {"--json", tcp},
        {"--json", socket_},
        with({"--json", "--deleted"}, children()),
    };
    if (mounted_)
        for (std::vector<std::string> filesystem : {std::vector<std::string>{"-m", work_},
                                                    {"-m", held_, "--deleted"},
                                                    {"-t", "-m", work_},
                                                    {"--json", "-m", work_}})
            questions.push_back(filesystem);
    auto ask = [&](const std::string& program, const std::vector<std::string>& args) {
        live::Run run = runProgram(program, args);
        EXPECT_EQ(run.err, "") << args.back();
        EXPECT_EQ(run.status, 0) << args.back();
        return renumbered(withoutReader(run.out));
    };
    std::vector<std::string> before, after;
    for (const auto& args : questions)
        before.push_back(ask(VEMO_PROGRAM, args));
    capture(image_);
    for (const auto& args : questions)
        after.push_back(ask(VEMO_PROGRAM, args));
    for (std::size_t i = 0; i < questions.size(); ++i) {
        std::string asked;
        for (const std::string& arg : questions[i])
            asked += " " + arg;
        SCOPED_TRACE("asked:" + asked);
        const std::string replayed = ask(VEMO_REPLAY_PROGRAM, with({image_}, questions[i]));
        if (replayed != after[i]) {
            EXPECT_EQ(replayed, before[i]) << "after the capture:\n" << after[i];
        }
    }
}

TEST_F(CaptureReplay, SinceTheCaptureNamesEachChange) {
    struct Step {
        char asked;
        std::vector<std::string> lines;  // with DESC as @
    };
    struct stat directory, sub;
    ASSERT_EQ(stat(work_.c_str(), &directory), 0);
    ASSERT_EQ(stat((work_ + "/sub").c_str(), &sub), 0);
    const std::string& pid = holderPid_;
    const Step steps[] = {
        {'o', {"+\t" + pid + "\t" + std::to_string(LATER_FD) + "\t@\t6\tREG\tr---\t" + later_}},
        {'c', {"-\t" + pid + "\t" + std::to_string(HELD_FD) + "\t@\t10\tREG\tr---\t" + held_}},
        {'d',
         {"-\t" + pid + "\tcwd\t-\t" + std::to_string(directory.st_size) + "\tDIR\t----\t" + work_,
          "+\t" + pid + "\tcwd\t-\t" + std::to_string(sub.st_size) + "\tDIR\t----\t" + work_ +
              "/sub"}},
        {'m', {"+\t" + pid + "\tmem\tmem\t4096\tREG\tr---\t" + more_}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string("change ") + step.asked);
        const std::string earlier = images_.path() + "/earlier.lnximage";
        capture(earlier);
        live::Run unchanged = runProgram(VEMO_PROGRAM, with({"--since", earlier}, children()));
        EXPECT_EQ(unchanged.status, 0) << unchanged.err;
        EXPECT_EQ(unchanged.out, "");
        change(step.asked);
        capture(image_);
        for (const live::Run& run :
             {runProgram(VEMO_PROGRAM, with({"--since", earlier}, children())),
              runProgram(VEMO_REPLAY_PROGRAM, with({"--since", earlier, image_}, children()))}) {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.err, "");
            std::vector<std::string> lines = linesOf(run.out);
            for (std::string& line : lines) {
                if (fieldOf(line, 2) != "cwd" && fieldOf(line, 2) != "mem")
                    line.replace(line.find('\t', line.find('\t', line.find('\t') + 1) + 1) + 1,
                                 fieldOf(line, 3).size(), "@");
            }
            EXPECT_EQ(lines, step.lines) << run.out;
        }
    }
}

}  // namespace
