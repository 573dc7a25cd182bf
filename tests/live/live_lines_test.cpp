// Whole report lines of the real vemo for what a path, a program name, a
// size, an identifier or a count can be on Linux: each under a process of
// the test's own.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "live_support.h"

namespace {

using live::parseReport;
using live::processLine;
using live::Report;
using live::ReportedProcess;
using live::runProgram;
using live::TemporaryDirectory;

const char SLEEP[] = "/usr/bin/sleep";

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// A fork of the test that opens file for reading and runs program.
class Holder {
public:
    Holder(const std::string& program, const std::string& file) : program_(program) {
        std::fflush(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            if (open(file.c_str(), O_RDONLY) < 0)
                _exit(127);
            execl(program.c_str(), "holder", "600", static_cast<char*>(nullptr));
            _exit(127);
        }
        if (pid_ < 0 || !live::waitForProgram(pid_, program)) {
            stop();
            throw std::runtime_error("the holder did not start " + program);
        }
    }
    ~Holder() { stop(); }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    pid_t pid() const { return pid_; }

private:
    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }
    std::string program_;
    pid_t pid_ = -1;
};

struct HeldCase {
    const char* what;
    std::string program;  // a copy of sleep by this name, or sleep itself
    bool deleteProgram;   // once it runs
    std::string file;     // made in the test's directory
    std::uint64_t size;   // of the file, sparse
    std::string name;     // the process line's name
    std::string path;     // the file line's path after the directory
    std::string sizeColumn;
};

TEST(LiveLines, HeldFiles) {
    const HeldCase cases[] = {
        {"upper-case letters", "", false, "Mixed.DIR/UPPER.Case.TXT", 3, "sleep",
         "/Mixed.DIR/UPPER.Case.TXT", "3"},
        {"a newline, a tab and a backslash", "", false, "a\nb\tc\\d", 0, "sleep",
         "/a\\x0ab\\x09c\\\\d", "0"},
        {"bytes that are not UTF-8 beside a character that is", "", false, "caf\xc3\xa9-\xff\x7f",
         0, "sleep", "/caf\xc3\xa9-\\xff\\x7f", "0"},
        {"a program named with dots", "my.tool.v2", false, "plain", 1, "my.tool.v2", "/plain",
         "1"},
        {"a deleted program", "gone.tool", true, "plain", 1, "gone.tool", "/plain", "1"},
        {"a sparse file past 4 GiB", "", false, "big", 5368709123ull, "sleep", "/big",
         "5368709123"},
    };
    for (const HeldCase& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryDirectory directory;
        const std::string& d = directory.path();
        std::string file = d + "/" + c.file;
        if (c.file.find('/') != std::string::npos) {
            ASSERT_EQ(mkdir((d + "/" + c.file.substr(0, c.file.find('/'))).c_str(), 0755), 0);
        }
        writeFile(file, "");
        ASSERT_EQ(truncate(file.c_str(), off_t(c.size)), 0);
        std::string program = SLEEP;
        if (!c.program.empty()) {
            program = d + "/" + c.program;
            ASSERT_EQ(runProgram("/bin/cp", {SLEEP, program}).status, 0);
        }
        Holder holder(program, file);
        if (c.deleteProgram) {
            ASSERT_EQ(unlink(program.c_str()), 0);
        }

        live::Run run = runProgram(VEMO_PROGRAM, {});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        Report report = parseReport(run.out);
        ASSERT_EQ(report.processes.count(holder.pid()), 1u);
        const ReportedProcess& held = report.processes[holder.pid()];
        EXPECT_EQ(held.line,
                  processLine(holder.pid(), getpid(), live::descriptorCount(holder.pid()), c.name));
        EXPECT_EQ(held.lines,
                  live::numberedLike(held, {c.sizeColumn + "\tREG\tr---\t" + d + c.path}));
    }
}

// Exit statuses of the namespace's first process besides vemo's own.
const int CANNOT_UNSHARE = 90;
const int CANNOT_MOUNT = 91;
const int CANNOT_SET_PID = 92;
const int SETUP_FAILED = 93;

const long FIRST_PID = 70000;

// As pid 1 of a new pid namespace with its own proc file system: standard
// input /dev/null, output and errors to files, nothing else open; a sleep
// holding held as pid FIRST_PID; then vemo, whose status it returns.
int firstProcess(const std::string& held, const std::string& out, const std::string& err) {
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("proc", "/proc", "proc", 0, nullptr) != 0)
        return CANNOT_MOUNT;
    int in = open("/dev/null", O_RDONLY);
    int output = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int errors = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || output < 0 || errors < 0 || dup2(in, 0) != 0 || dup2(output, 1) != 1 ||
        dup2(errors, 2) != 2)
        return SETUP_FAILED;
    for (int fd = 3, end = getdtablesize(); fd < end; ++fd)
        close(fd);
    {
        std::ofstream lastPid("/proc/sys/kernel/ns_last_pid");
        lastPid << FIRST_PID - 1;
        lastPid.close();
        if (!lastPid)
            return CANNOT_SET_PID;
    }
    int execed[2];
    if (pipe2(execed, O_CLOEXEC) != 0)
        return SETUP_FAILED;
    pid_t sleeper = fork();
    if (sleeper == 0) {
        close(execed[0]);
        if (open(held.c_str(), O_RDONLY) < 0)
            _exit(127);
        execl(SLEEP, "sleep", "600", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(execed[1]);
    char byte;
    bool started = sleeper == FIRST_PID && read(execed[0], &byte, 1) == 0;
    close(execed[0]);
    if (!started)
        return SETUP_FAILED;
    pid_t report = fork();
    if (report == 0) {
        execl(VEMO_PROGRAM, "vemo", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    if (report < 0 || waitpid(report, &status, 0) != report)
        return SETUP_FAILED;
    kill(sleeper, SIGKILL);
    return WIFEXITED(status) ? WEXITSTATUS(status) : SETUP_FAILED;
}

// Everything in the namespace is the test's, so all but vemo's own lines
// are known, numbers included.
TEST(LiveLines, IdentifiersPast16Bits) {
    TemporaryDirectory directory;
    const std::string held = directory.path() + "/held.txt";
    const std::string out = directory.path() + "/report";
    const std::string err = directory.path() + "/errors";
    writeFile(held, "0123456789");
    std::fflush(nullptr);
    pid_t outer = fork();
    if (outer == 0) {
        if (unshare(CLONE_NEWPID | CLONE_NEWNS) != 0)
            _exit(CANNOT_UNSHARE);
        pid_t first = fork();
        if (first == 0)
            _exit(firstProcess(held, out, err));
        int status = 0;
        if (first < 0 || waitpid(first, &status, 0) != first)
            _exit(SETUP_FAILED);
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : SETUP_FAILED);
    }
    int status = 0;
    ASSERT_EQ(waitpid(outer, &status, 0), outer);
    ASSERT_TRUE(WIFEXITED(status));
    switch (WEXITSTATUS(status)) {
    case CANNOT_UNSHARE: GTEST_SKIP() << "a new pid namespace is not permitted here";
    case CANNOT_MOUNT: GTEST_SKIP() << "a proc file system cannot be mounted here";
    default: break;
    }
    ASSERT_EQ(WEXITSTATUS(status), 0) << contentOf(err);
    EXPECT_EQ(contentOf(err), "");

    std::vector<std::string> lines;
    std::istringstream in(contentOf(out));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    const std::vector<std::string> head{
        "PID\tPPID\tUSER\t#OPEN\tPROCESS",
        "\tDESC\tSIZE\tTYPE\tACCESS\tPATH",
        processLine(1, 0, 3, live::thisProgramName()),
        "\t1\t0\tCHR\tr---\t/dev/null",
        "\t2\t0\tREG\t-w--\t" + out,
        "\t3\t0\tREG\t-w--\t" + err,
        processLine(FIRST_PID, 1, 4, "sleep"),
        "\t4\t10\tREG\tr---\t" + held,
    };
    ASSERT_GT(lines.size(), head.size() + 3);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + long(head.size())), head);
    // Then vemo itself with what it held as it read, and no other file.
    // An emulator's threads take identifiers too.
    const std::string& vemo = lines[head.size()];
    if (live::underEmulation()) {
        EXPECT_EQ(vemo.substr(vemo.rfind('\t')), "\t" + live::thisProgramName());
    } else {
        EXPECT_EQ(vemo.rfind(std::to_string(FIRST_PID + 1) + "\t1\t" + live::thisUser() + "\t#", 0),
                  0u)
            << vemo;
        EXPECT_EQ(vemo.substr(vemo.rfind('\t')), "\tvemo");
    }
    const std::vector<std::string> tail{"", "", "DESC\tSIZE\tTYPE\tACCESS\tPATH"};
    auto second = std::find(lines.begin() + long(head.size()), lines.end(), tail.back());
    ASSERT_NE(second, lines.end());
    EXPECT_EQ(std::vector<std::string>(second - 2, second + 1), tail);
    // The second table: only files mapped without a descriptor (at least
    // the C library), never the program of a listed process. An emulator
    // is the program of what it runs, which it maps.
    std::vector<std::string> mapped(second + 1, lines.end());
    EXPECT_FALSE(mapped.empty());
    for (const std::string& line : mapped) {
        EXPECT_EQ(line.rfind("mem\t", 0), 0u) << line;
        std::string path = line.substr(line.rfind('\t') + 1);
        EXPECT_NE(path, SLEEP);
        if (!live::underEmulation()) {
            EXPECT_NE(path, VEMO_PROGRAM);
        }
    }
}

// Children of the test that open one file count times each, every open at
// a position of its own, so that no kernel comparison is needed to tell
// them apart; each first raises its descriptor limit to limit.
class ManyOpens {
public:
    ManyOpens(const std::string& file, const std::vector<int>& counts, rlim_t limit) {
        for (int count : counts) {
            int ready[2];
            if (pipe(ready) != 0)
                throw std::runtime_error("pipe");
            std::fflush(nullptr);
            pid_t child = fork();
            if (child == 0) {
                close(ready[0]);
                rlimit raised{limit, limit};
                char outcome = 'r';
                if (setrlimit(RLIMIT_NOFILE, &raised) != 0)
                    outcome = 'l';
                for (int i = 0; i < count && outcome == 'r'; ++i) {
                    int fd = open(file.c_str(), O_RDONLY);
                    if (fd < 0 || lseek(fd, off_t(i), SEEK_SET) != off_t(i))
                        outcome = 'f';
                }
                if (write(ready[1], &outcome, 1) != 1)
                    _exit(1);
                close(ready[1]);
                for (;;)
                    pause();
            }
            close(ready[1]);
            char outcome = 0;
            if (child > 0)
                children_.push_back(child);
            if (child < 0 || read(ready[0], &outcome, 1) != 1)
                outcome = 'f';
            close(ready[0]);
            if (outcome == 'l') {
                limitTooLow_ = true;
                return;
            }
            if (outcome != 'r')
                throw std::runtime_error("a child could not open its files");
        }
    }
    ~ManyOpens() {
        for (pid_t child : children_) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
    }
    ManyOpens(const ManyOpens&) = delete;
    ManyOpens& operator=(const ManyOpens&) = delete;

    bool limitTooLow() const { return limitTooLow_; }
    const std::vector<pid_t>& children() const { return children_; }

private:
    std::vector<pid_t> children_;
    bool limitTooLow_ = false;
};

const int MANY = 66000;
// Descriptors a child holds besides its opens: what it inherits.
const int HEADROOM = 64;

// Each child's lines, whole: every open its own description, numbered one
// after the other, the last of them past what 16 bits number.
void expectOpens(const ManyOpens& opens, const std::vector<int>& counts, const std::string& file) {
    live::Run run = runProgram(VEMO_PROGRAM, {});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    Report report = parseReport(run.out);
    long last = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        pid_t child = opens.children()[i];
        SCOPED_TRACE(child);
        ASSERT_EQ(report.processes.count(child), 1u);
        const ReportedProcess& p = report.processes[child];
        EXPECT_EQ(p.line, processLine(child, getpid(), live::descriptorCount(child),
                                      live::thisProgramName()));
        ASSERT_EQ(p.lines.size(), std::size_t(counts[i]));
        std::vector<std::string> expected =
            live::numberedLike(p, std::vector<std::string>(std::size_t(counts[i]),
                                                           "1\tREG\tr---\t" + file));
        // The whole list, and the last lines again so that a failure shows them.
        EXPECT_EQ(p.lines, expected);
        EXPECT_EQ(std::vector<std::string>(p.lines.end() - 2, p.lines.end()),
                  std::vector<std::string>(expected.end() - 2, expected.end()));
        last = live::numberOf(p.lines.back());
    }
    EXPECT_GT(last, 65534);
}

TEST(LiveLines, DescriptionsPast16Bits) {
    rlimit limit;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    rlim_t most = limit.rlim_max == RLIM_INFINITY ? rlim_t(MANY + HEADROOM) : limit.rlim_max;
    if (most < rlim_t(1000))
        GTEST_SKIP() << "the descriptor limit is too low: " << most;
    // As many children as the limit asks for.
    int each = int(std::min<rlim_t>(most - HEADROOM, MANY));
    std::vector<int> counts;
    for (int left = MANY; left > 0; left -= each)
        counts.push_back(std::min(left, each));
    TemporaryDirectory directory;
    std::string file = directory.path() + "/many.txt";
    writeFile(file, "x");
    ManyOpens opens(file, counts, std::min<rlim_t>(most, rlim_t(each + HEADROOM)));
    ASSERT_FALSE(opens.limitTooLow());
    expectOpens(opens, counts, file);
}

TEST(LiveLines, DescriptorsOfOneProcessPast16Bits) {
    TemporaryDirectory directory;
    std::string file = directory.path() + "/many.txt";
    writeFile(file, "x");
    // Raised as far as the hard limit allows, or further where permitted.
    const std::vector<int> counts{MANY};
    ManyOpens opens(file, counts, rlim_t(MANY + HEADROOM));
    if (opens.limitTooLow())
        GTEST_SKIP() << "a process may not hold " << MANY + HEADROOM << " descriptors here";
    expectOpens(opens, counts, file);
}

}  // namespace
