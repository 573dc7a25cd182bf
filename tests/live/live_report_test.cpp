// The real vemo and vemo-capture on this machine, checked on a process tree
// of the test's own and against lsof for it. The rest of the machine may
// change while they run; only the tree is checked.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "forked.h"
#include "live_support.h"
#include "process_tree.h"

namespace {

using live::parseReport;
using live::processLine;
using live::ProcessTree;
using live::Report;
using live::ReportedProcess;
using live::runProgram;
using live::TemporaryDirectory;
using live::unreadableProcessLine;

// The tree in a report: each description under the process that opened
// it, an inherited one under the parent only, the dup once.
void expectTree(const std::string& text, const ProcessTree& tree) {
    Report report = parseReport(text);
    ASSERT_EQ(report.processes.count(tree.parent()), 1u);
    ASSERT_EQ(report.processes.count(tree.child()), 1u);
    const ReportedProcess& parent = report.processes[tree.parent()];
    const ReportedProcess& child = report.processes[tree.child()];
    EXPECT_EQ(parent.line, processLine(tree.parent(), getpid(), live::descriptorCount(tree.parent()),
                                       live::thisProgramName()));
    EXPECT_EQ(parent.lines, live::numberedLike(parent, tree.parentFiles()));
    EXPECT_EQ(child.line, processLine(tree.child(), tree.parent(),
                                      live::descriptorCount(tree.child()), "sleep"));
    EXPECT_EQ(child.lines, live::numberedLike(child, tree.childFiles()));
    // The child opened its file after the parent opened all of its own.
    EXPECT_GT(live::numberOf(child.lines.at(0)), live::numberOf(parent.lines.back()));
}

// The path of a file line: what follows its fifth tab.
std::string pathOf(const std::string& line) {
    std::string::size_type from = 0;
    for (int tabs = 0; tabs < 5; ++tabs) {
        std::string::size_type tab = line.find('\t', from);
        if (tab == std::string::npos)
            return "";
        from = tab + 1;
    }
    return line.substr(from);
}

struct ListedFile {
    long pid;
    std::string fd;
    std::string type;
    std::string inode;
    std::string name;
};

// What lsof lists for the descriptors of pids.
std::vector<ListedFile> lsofListing(const std::vector<pid_t>& pids) {
    std::string list;
    for (pid_t pid : pids)
        list += (list.empty() ? "" : ",") + std::to_string(pid);
    live::Run run = runProgram("/usr/bin/lsof", {"-n", "-P", "-w", "-F", "ftin", "-p", list});
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<ListedFile> files;
    long pid = -1;
    std::istringstream in(run.out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        std::string value = line.substr(1);
        switch (line[0]) {
        case 'p': pid = std::stol(value); break;
        case 'f': files.push_back(ListedFile{pid, value, "", "", ""}); break;
        case 't': files.back().type = value; break;
        case 'i': files.back().inode = value; break;
        case 'n': files.back().name = value; break;
        }
    }
    return files;
}

class LiveReport : public testing::Test {
protected:
    TemporaryDirectory directory_;
    ProcessTree tree_{directory_.path()};
};

TEST_F(LiveReport, ShowsTheTree) {
    live::Run run = runProgram(VEMO_PROGRAM, {});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    expectTree(run.out, tree_);
}

TEST_F(LiveReport, MissesNothingLsofLists) {
    live::Run run = runProgram(VEMO_PROGRAM, {});
    ASSERT_EQ(run.status, 0) << run.err;
    Report report = parseReport(run.out);
    std::vector<ListedFile> listed = lsofListing({tree_.parent(), tree_.child()});
    int compared = 0;
    for (const ListedFile& file : listed) {
        // Descriptors only: not the working directory, program or mappings.
        if (file.fd.empty() || !std::isdigit(static_cast<unsigned char>(file.fd[0])))
            continue;
        std::string expected;
        if (file.type == "REG" || file.type == "DIR" || file.type == "CHR")
            expected = file.name;
        else if (file.type == "FIFO")
            expected = "pipe:[" + file.inode + "]";
        else if (file.type == "sock" || file.type == "unix" || file.type == "IPv4" ||
                 file.type == "IPv6")
            expected = "socket:[" + file.inode + "]";
        else
            continue;
        // Listed under the process or, inherited, under an ancestor.
        bool found = false;
        std::set<long> seen;
        for (long pid = file.pid; !found && report.processes.count(pid) && seen.insert(pid).second;
             pid = report.processes[pid].ppid) {
            for (const std::string& line : report.processes[pid].lines)
                found = found || pathOf(line) == expected;
        }
        EXPECT_TRUE(found) << "pid " << file.pid << " fd " << file.fd << ": " << expected;
        ++compared;
    }
    // The tree's own descriptors at least.
    EXPECT_GE(compared, 10);
}

TEST_F(LiveReport, CaptureReplaysTheReportOfItsMoment) {
    TemporaryDirectory elsewhere;
    std::string image = elsewhere.path() + "/moment.img";
    live::Run capture = runProgram(VEMO_CAPTURE_PROGRAM, {image});
    ASSERT_EQ(capture.status, 0) << capture.err;
    EXPECT_EQ(capture.err, "");
    live::Run replay = runProgram(VEMO_REPLAY_PROGRAM, {image});
    ASSERT_EQ(replay.status, 0) << replay.err;
    EXPECT_EQ(replay.err, "");
    expectTree(replay.out, tree_);
}

// The JSON object of the file held by fd (a number, or "cwd" in quotes) in
// an answer about one process; empty where there is none.
std::string heldFileObject(const std::string& json, const std::string& fd) {
    std::size_t key = json.find("{\"from\":");
    for (; key != std::string::npos; key = json.find("{\"from\":", key + 1)) {
        std::size_t end = json.find('}', key);
        std::string object = json.substr(key, end == std::string::npos ? end : end - key + 1);
        if (object.find("\"fd\":[" + fd + "]") != std::string::npos)
            return object;
    }
    return "";
}

// The object without its description number, which counts every process's
// descriptions at that moment.
std::string withoutDesc(std::string object) {
    std::size_t desc = object.find("\"desc\":");
    if (desc != std::string::npos)
        object.erase(desc, object.find(',', desc) + 1 - desc);
    return object;
}

// A process of the test's own, in a directory of its own, with a file read
// 5 bytes in: its capture answers, cwd and pos, as vemo did then.
TEST(LiveReportCapture, KeepsTheCurrentDirectoryAndPositions) {
    TemporaryDirectory directory, elsewhere;
    const std::string file = directory.path() + "/read.txt";
    {
        std::ofstream(file) << "0123456789";
    }
    live::Forked holder([&](std::string*) {
        char bytes[5];
        int fd = open(file.c_str(), O_RDONLY);
        return chdir(directory.path().c_str()) == 0 && fd >= 0 && dup2(fd, 40) == 40 &&
               (fd == 40 || close(fd) == 0) && read(40, bytes, 5) == 5;
    });
    const std::string pid = std::to_string(holder.pid());
    live::Run live = runProgram(VEMO_PROGRAM, {"--json", "--pid", pid});
    ASSERT_EQ(live.status, 0) << live.err;
    const std::string image = elsewhere.path() + "/moment.img";
    live::Run capture = runProgram(VEMO_CAPTURE_PROGRAM, {image});
    ASSERT_EQ(capture.status, 0) << capture.err;
    live::Run replay = runProgram(VEMO_REPLAY_PROGRAM, {"--json", "--pid", pid, image});
    ASSERT_EQ(replay.status, 0) << replay.err;

    const std::string cwd = heldFileObject(live.out, "\"cwd\"");
    EXPECT_NE(cwd.find("\"desc\":null,"), std::string::npos) << live.out;
    EXPECT_NE(cwd.find("\"path\":\"" + directory.path() + "\""), std::string::npos) << live.out;
    EXPECT_EQ(heldFileObject(replay.out, "\"cwd\""), cwd) << replay.out;
    const std::string read = heldFileObject(live.out, "40");
    EXPECT_NE(read.find("\"pos\":5,"), std::string::npos) << live.out;
    EXPECT_EQ(withoutDesc(heldFileObject(replay.out, "40")), withoutDesc(read)) << replay.out;
}

// A full device: the kernel's reason, for answers longer than stdio's
// buffer, whose writes fail before the last flush.
TEST(LiveReportOutput, AFullDeviceIsNamedByItsReason) {
    TemporaryDirectory directory;
    const std::string file = directory.path() + "/a file with a name long enough to fill lines";
    std::vector<int> held;
    for (int i = 0; i < 200; ++i) {
        held.push_back(open(file.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600));
        ASSERT_GE(held.back(), 0);
    }
    const std::vector<std::vector<std::string>> questions = {
        {}, {"--pid", std::to_string(getpid())}, {file}};
    for (const std::vector<std::string>& args : questions) {
        live::Run run = runProgram(VEMO_PROGRAM, args, [] {
            int full = open("/dev/full", O_WRONLY);
            return full >= 0 && dup2(full, 1) == 1;
        });
        EXPECT_EQ(run.status, 1) << testing::PrintToString(args);
        EXPECT_EQ(run.err,
                  "vemo: cannot write the report to standard output: No space left on device\n")
            << testing::PrintToString(args);
    }
    for (int fd : held)
        close(fd);
}

TEST(LiveReportUnprivileged, ProcessesOfOthersAreUnreadable) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run vemo as another user";
    // A copy of vemo that the other user may run.
    TemporaryDirectory directory;
    ASSERT_EQ(chmod(directory.path().c_str(), 0755), 0);
    std::string copy = directory.path() + "/vemo";
    ASSERT_EQ(runProgram("/bin/cp", {VEMO_PROGRAM, copy}).status, 0);
    live::Run run = runProgram(copy, {}, [] { return setgid(65534) == 0 && setuid(65534) == 0; });
    ASSERT_EQ(run.status, 0) << run.err;
    Report report = parseReport(run.out);
    ASSERT_EQ(report.processes.count(getpid()), 1u);
    const ReportedProcess& self = report.processes[getpid()];
    // Neither its program nor its descriptors: the command in brackets, and
    // no count of what it holds.
    EXPECT_EQ(self.line,
              unreadableProcessLine(getpid(), getppid(), "[" + live::commandOf(getpid()) + "]"));
    EXPECT_EQ(self.lines, std::vector<std::string>{"\t(unreadable)"});
}

// Short of its own descriptors, vemo says so and gives no report: what it
// could not open is no fact of the system. Its own limit is named, not
// passed off as the kernel's refusal.
TEST(LiveReportShortage, OwnLimitOfOpenFilesEndsTheRun) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own beyond such a limit";
#endif
    const std::string why =
        "this process reached its own limit of 5 open files (Too many open files); raise it "
        "(ulimit -n)\n";
    auto fiveOpenFiles = [] {
        syscall(SYS_close_range, 3u, ~0u, 0u);
        struct rlimit five = {5, 5};
        return setrlimit(RLIMIT_NOFILE, &five) == 0;
    };
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, std::vector<std::string>{"-p", "1"}}) {
        SCOPED_TRACE(args.size());
        live::Run run = runProgram(VEMO_PROGRAM, args, fiveOpenFiles);
        EXPECT_EQ((std::vector<std::string>{run.out, run.err, std::to_string(run.status)}),
                  (std::vector<std::string>{
                      "",
                      live::underKernelReader() ? "vemo: cannot use the kernel reader: " + why
                                                : "vemo: cannot take a whole snapshot: " + why,
                      "1"}));
    }
    // A capture holds its output open too: /proc itself cannot be read.
    live::TemporaryDirectory directory;
    live::Run capture =
        runProgram(VEMO_CAPTURE_PROGRAM, {directory.path() + "/moment"}, fiveOpenFiles);
    EXPECT_EQ((std::vector<std::string>{capture.out, capture.err, std::to_string(capture.status)}),
              (std::vector<std::string>{
                  "",
                  std::string("vemo-capture: ") +
                      (live::underKernelReader() ? "cannot use the kernel reader: " : "") +
                      "cannot read /proc: " + why,
                  "1"}));
}

}  // namespace
