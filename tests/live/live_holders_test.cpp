// Whole report lines of the real vemo for every holder of an open file:
// while holders write, without kcmp, in a thread with a table of its own,
// and in a process whose main thread has exited. Each on processes of the
// test's own.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <stdexcept>
#include <thread>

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

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// A child of a forked test process that ends with it.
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

// Waits for a byte a child writes once it is set up, then for the end of
// file that says it let go of the pipe.
bool childReady(int ends[2], pid_t child) {
    close(ends[1]);
    char byte = 0;
    bool ready = child > 0 && read(ends[0], &byte, 1) == 1 && read(ends[0], &byte, 1) == 0;
    close(ends[0]);
    return ready;
}

void sayReady(int ends[2]) {
    close(ends[0]);
    if (write(ends[1], "r", 1) != 1)
        _exit(1);
    close(ends[1]);
}

Report reportOf(const std::vector<std::string>& command = {VEMO_PROGRAM}) {
    live::Run run = runProgram(command[0], std::vector<std::string>(command.begin() + 1,
                                                                    command.end()));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    return parseReport(run.out);
}

const off_t LOG_SIZE = 8192;
const off_t WRAP_AT = 4096;

// Writes to fd for ever, moving the position it shares, within the file.
[[noreturn]] void writeForever(int fd) {
    for (;;) {
        if (write(fd, "x", 1) != 1 || lseek(fd, 0, SEEK_CUR) >= WRAP_AT)
            lseek(fd, 0, SEEK_SET);
    }
}

// A parent and its child write to the log the child inherited, so the
// position moves between the reads of the two: still one description,
// listed under the parent only, every time.
TEST(LiveHolders, OneFileWrittenByParentAndChild) {
    TemporaryDirectory directory;
    const std::string log = directory.path() + "/x.log";
    writeFile(log, "");
    ASSERT_EQ(truncate(log.c_str(), LOG_SIZE), 0);
    int fd = -1;
    Forked parent(
        [&](std::string* message) {
            fd = open(log.c_str(), O_WRONLY);
            pid_t child = fd < 0 ? -1 : forkChild();
            if (child == 0)
                writeForever(fd);
            *message = std::to_string(child);
            return child > 0;
        },
        [&] { writeForever(fd); });
    const pid_t child = std::stoi(parent.message());
    const std::string name = live::thisProgramName();
    for (int attempt = 0; attempt < 20; ++attempt) {
        SCOPED_TRACE(attempt);
        Report report = reportOf();
        ASSERT_EQ(report.processes.count(parent.pid()), 1u);
        ASSERT_EQ(report.processes.count(child), 1u);
        const ReportedProcess& p = report.processes[parent.pid()];
        const ReportedProcess& c = report.processes[child];
        EXPECT_EQ(p.line,
                  processLine(parent.pid(), getpid(), live::descriptorCount(parent.pid()), name));
        EXPECT_EQ(p.lines, numberedLike(p, {"8192\tREG\t-w--\t" + log}));
        EXPECT_EQ(c.line, processLine(child, parent.pid(), live::descriptorCount(child), name));
        EXPECT_EQ(c.lines, std::vector<std::string>{});
    }
}

// Where kcmp fails, a parent's two opens of one file alike in flags and
// position stay two, and its child's own open and eventfd are its own;
// what the child inherited unchanged stays under the parent. One note from
// the /proc reader, none from the kernel's walk, which needs no kcmp.
TEST(LiveHolders, WithoutKcmp) {
    TemporaryDirectory directory;
    const std::string file = directory.path() + "/data";
    writeFile(file, "data");
    Forked parent([&](std::string* message) {
        int ends[2];
        if (open(file.c_str(), O_RDONLY) < 0 || open(file.c_str(), O_RDONLY) < 0 ||
            eventfd(0, 0) < 0 || pipe(ends) != 0)
            return false;
        pid_t child = forkChild();
        if (child == 0) {
            if (open(file.c_str(), O_RDONLY) < 0 || eventfd(0, 0) < 0)
                _exit(1);
            sayReady(ends);
            for (;;)
                pause();
        }
        *message = std::to_string(child);
        return childReady(ends, child);
    });
    const pid_t child = std::stoi(parent.message());

    live::Run run = runProgram(VEMO_DENY_KCMP, {VEMO_PROGRAM});
    // A user-mode emulator installs no filter for what it runs.
    if (run.status == 1 && run.err.rfind("deny_kcmp: seccomp:", 0) == 0)
        GTEST_SKIP() << run.err;
    ASSERT_EQ(run.status, 0) << run.err;
    // The kernel's walk needs no comparison: exact, and nothing to note.
    if (live::underKernelReader())
        EXPECT_EQ(run.err, "");
    else
        EXPECT_TRUE(std::regex_match(
            run.err, std::regex("vemo: the kernel would not compare [0-9]+ descriptors: only those "
                                "inherited unchanged are taken as one open file, so a file may "
                                "also be listed under a process that did not open it\n")))
            << run.err;
    Report report = parseReport(run.out);
    ASSERT_EQ(report.processes.count(parent.pid()), 1u);
    ASSERT_EQ(report.processes.count(child), 1u);
    const ReportedProcess& p = report.processes[parent.pid()];
    const ReportedProcess& c = report.processes[child];
    const std::string eventfdLine = "0\ta_inode\trw--\tanon_inode:[eventfd]";
    EXPECT_EQ(p.lines, numberedLike(p, {"4\tREG\tr---\t" + file, "4\tREG\tr---\t" + file,
                                        eventfdLine}));
    EXPECT_EQ(c.line, processLine(child, parent.pid(), live::descriptorCount(child),
                                  live::thisProgramName()));
    EXPECT_EQ(c.lines, numberedLike(c, {"4\tREG\tr---\t" + file, eventfdLine}));
}

// Waits for a thread of the forked process to say its id.
bool threadReady(int ends[2], std::string* message) {
    char text[32] = {0};
    bool ready = read(ends[0], text, sizeof text - 1) > 0;
    *message = text;
    return ready;
}

void sayTid(int ends[2]) {
    std::string tid = std::to_string(syscall(SYS_gettid));
    if (write(ends[1], tid.data(), tid.size()) != ssize_t(tid.size()))
        _exit(1);
}

// A thread that unshared its descriptor table and then opened a file: a
// row of its own under its process, with what it opened since.
TEST(LiveHolders, ThreadWithATableOfItsOwn) {
    TemporaryDirectory directory;
    const std::string before = directory.path() + "/before";
    const std::string after = directory.path() + "/after";
    writeFile(before, "1");
    writeFile(after, "22");
    Forked process([&](std::string* message) {
        int ends[2];
        if (open(before.c_str(), O_RDONLY) < 0 || pipe(ends) != 0)
            return false;
        std::thread([&ends, &after] {
            if (unshare(CLONE_FILES) != 0)
                _exit(1);
            Forked::closeReadyPipe();
            close(ends[0]);
            if (open(after.c_str(), O_RDONLY | O_CLOEXEC) < 0)
                _exit(1);
            sayTid(ends);
            close(ends[1]);
            for (;;)
                pause();
        }).detach();
        bool ready = threadReady(ends, message);
        // Then end of file: the thread has let go of its end too.
        close(ends[1]);
        char byte;
        ready = ready && read(ends[0], &byte, 1) == 0;
        close(ends[0]);
        return ready;
    });
    const pid_t thread = std::stoi(process.message());
    const std::string name = live::thisProgramName();

    Report report = reportOf();
    ASSERT_EQ(report.processes.count(process.pid()), 1u);
    ASSERT_EQ(report.processes.count(thread), 1u);
    const ReportedProcess& p = report.processes[process.pid()];
    const ReportedProcess& t = report.processes[thread];
    EXPECT_EQ(p.line,
              processLine(process.pid(), getpid(), live::descriptorCount(process.pid()), name));
    EXPECT_EQ(p.lines, numberedLike(p, {"1\tREG\tr---\t" + before}));
    EXPECT_EQ(t.line, processLine(thread, process.pid(), live::descriptorCount(thread), name));
    EXPECT_EQ(t.lines, numberedLike(t, {"2\tREG\tr--c\t" + after}));
}

char stateOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string::size_type close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

// A process whose main thread has exited while another thread lives: read
// through that thread, with its name and files.
TEST(LiveHolders, ProcessWhoseMainThreadExited) {
    TemporaryDirectory directory;
    const std::string held = directory.path() + "/held";
    writeFile(held, "333");
    Forked process(
        [&](std::string* message) {
            int ends[2];
            if (pipe2(ends, O_CLOEXEC) != 0)
                return false;
            std::thread([&ends, &held] {
                if (open(held.c_str(), O_RDONLY) < 0)
                    _exit(1);
                sayTid(ends);
                close(ends[1]);
                for (;;)
                    pause();
            }).detach();
            bool ready = threadReady(ends, message);
            char byte;
            ready = ready && read(ends[0], &byte, 1) == 0;
            close(ends[0]);
            return ready;
        },
        [] { syscall(SYS_exit, 0); });
    const pid_t thread = std::stoi(process.message());
    for (int i = 0; i < 5000 && stateOf(process.pid()) != 'Z'; ++i)
        usleep(1000);
    ASSERT_EQ(stateOf(process.pid()), 'Z');

    Report report = reportOf();
    ASSERT_EQ(report.processes.count(process.pid()), 1u);
    EXPECT_EQ(report.processes.count(thread), 0u);
    const ReportedProcess& p = report.processes[process.pid()];
    EXPECT_EQ(p.line, processLine(process.pid(), getpid(), live::descriptorCount(thread),
                                  live::thisProgramName()));
    EXPECT_EQ(p.lines, numberedLike(p, {"3\tREG\tr---\t" + held}));
}

}  // namespace
