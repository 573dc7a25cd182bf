// The real vemo and vemo-capture on this machine, checked on a process tree
// of the test's own and against lsof for it. The rest of the machine may
// change while they run; only the tree is checked.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "image_file.h"
#include "live_support.h"
#include "process_tree.h"
#include "replay_platform.h"
#include "run_report.h"
#include "snapshot_image.h"
#include "literal_report.h"
#include "vemo.h"

namespace {

using live::processTable;
using live::ProcessTree;
using live::ReportedProcess;
using live::runProgram;
using live::TemporaryDirectory;

std::vector<std::string> sortedLines(const ReportedProcess& p) {
    std::vector<std::string> lines;
    for (const std::string& line : p.lines)
        lines.push_back(live::withoutNumber(line));
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The tree in a report: each description under the process that opened
// it, an inherited one under the parent only, the dup once.
void expectTree(const std::string& report, const ProcessTree& tree) {
    std::map<long, ReportedProcess> table = processTable(report);
    ASSERT_EQ(table.count(tree.parent()), 1u);
    ASSERT_EQ(table.count(tree.child()), 1u);
    const ReportedProcess& parent = table[tree.parent()];
    const ReportedProcess& child = table[tree.child()];
    EXPECT_EQ(parent.ppid, getpid());
    EXPECT_EQ(child.ppid, tree.parent());
    EXPECT_EQ(child.name, "sleep");
    EXPECT_EQ(sortedLines(parent), tree.parentLines());
    EXPECT_EQ(sortedLines(child), tree.childLines());
}

// The path of a file line.
std::string pathOf(const std::string& line) {
    std::string::size_type mode = line.find(" 0x");
    return mode == std::string::npos ? "" : line.substr(mode + 8);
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
    expectTree(run.out, tree_);
}

TEST_F(LiveReport, MissesNothingLsofLists) {
    live::Run run = runProgram(VEMO_PROGRAM, {});
    ASSERT_EQ(run.status, 0) << run.err;
    std::map<long, ReportedProcess> table = processTable(run.out);
    std::vector<ListedFile> listed = lsofListing({tree_.parent(), tree_.child()});
    int compared = 0;
    for (const ListedFile& file : listed) {
        // Descriptors only: not the working directory, program or mappings.
        if (file.fd.empty() || !std::isdigit(static_cast<unsigned char>(file.fd[0])))
            continue;
        std::string expected;
        if (file.type == "REG" || file.type == "DIR" || file.type == "CHR")
            expected = live::shownPath(file.name);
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
        for (long pid = file.pid; !found && table.count(pid) && seen.insert(pid).second;
             pid = table[pid].ppid) {
            for (const std::string& line : table[pid].lines)
                found = found || pathOf(line) == expected;
        }
        EXPECT_TRUE(found) << "pid " << file.pid << " fd " << file.fd << ": " << expected;
        ++compared;
    }
    // The tree's own descriptors at least.
    EXPECT_GE(compared, 12);
}

TEST_F(LiveReport, CaptureReplaysTheReportOfItsMoment) {
    TemporaryDirectory elsewhere;
    std::string image = elsewhere.path() + "/moment.img";
    live::Run capture = runProgram(VEMO_CAPTURE_PROGRAM, {image});
    ASSERT_EQ(capture.status, 0) << capture.err;

    std::vector<vemo::UCHAR> bytes;
    std::string error;
    vemo::SnapshotImage snapshot;
    ASSERT_TRUE(vemo::readImageFile(image, &bytes, &error)) << error;
    ASSERT_TRUE(vemo::parseImage(bytes, &snapshot, &error)) << error;

    // The image as the capture wrote it, before a report edits it.
    reference::EditedSnapshot s(
        vemo::Snapshot{snapshot.buffer.data(), snapshot.base, vemo::ULONG(snapshot.buffer.size())});
    vemo::QSADDR child = reference::findpid(s, vemo::PID(tree_.child()));
    ASSERT_NE(child, 0u);
    vemo::USHORT hMte = vemo::readUshort(s, child, offsetof(vemo::qsPrec_t, hMte), "process");
    ASSERT_EQ(snapshot.modules.count(hMte), 1u);
    EXPECT_EQ(snapshot.modules[hMte].rc, 0u);
    EXPECT_EQ(snapshot.modules[hMte].path, "\\usr\\bin\\sleep");
    // The loader's open of the program: read-only, deny-write, in no
    // handle list of the child.
    int loaderEntries = 0;
    vemo::QSADDR file = vemo::readUlong(s, s.base, offsetof(vemo::qsPtrRec_t, pFSRec), "ptr");
    for (; file != 0; file = vemo::readUlong(s, file, offsetof(vemo::qsFrec_t, pNextRec), "f")) {
        std::string name = reinterpret_cast<const char*>(
            vemo::textAt(s, file, offsetof(vemo::qsFrec_t, name), "name"));
        vemo::QSADDR sft = vemo::readUlong(s, file, offsetof(vemo::qsFrec_t, pSft), "f");
        vemo::USHORT sfn = vemo::readUshort(s, sft, offsetof(vemo::qsSft_t, sfn), "sft");
        if (name != "\\usr\\bin\\sleep" ||
            vemo::readUshort(s, sft, offsetof(vemo::qsSft_t, mode), "sft") != 0x0020)
            continue;
        ++loaderEntries;
        vemo::QSADDR list = vemo::readUlong(s, child, offsetof(vemo::qsPrec_t, pFSRec), "p");
        vemo::USHORT cFH = vemo::readUshort(s, child, offsetof(vemo::qsPrec_t, cFH), "p");
        EXPECT_EQ(reference::duplicate(s, sfn, list, cFH), 0);
    }
    EXPECT_EQ(loaderEntries, 1);

    // The report core on the image and vemo-replay on the file agree, and
    // both show the tree as it was.
    vemo::ReplayPlatform platform(snapshot.buffer, snapshot.base, snapshot.modules);
    fixture::Outcome inProcess = fixture::runReport(platform);
    live::Run replay = runProgram(VEMO_REPLAY_PROGRAM, {image});
    EXPECT_EQ((fixture::Outcome{replay.out, replay.err, replay.status}), inProcess);
    EXPECT_EQ(inProcess.status, 0);
    expectTree(inProcess.out, tree_);
}

TEST(LiveReportUnprivileged, ProcessesOfOthersHaveTheNullMarker) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run vemo as another user";
    // A copy of vemo that the other user may run.
    TemporaryDirectory directory;
    ASSERT_EQ(chmod(directory.path().c_str(), 0755), 0);
    std::string copy = directory.path() + "/vemo";
    ASSERT_EQ(runProgram("/bin/cp", {VEMO_PROGRAM, copy}).status, 0);
    live::Run run = runProgram(copy, {}, [] { return setgid(65534) == 0 && setuid(65534) == 0; });
    ASSERT_EQ(run.status, 0) << run.err;
    std::map<long, ReportedProcess> table = processTable(run.out);
    ASSERT_EQ(table.count(getpid()), 1u);
    const ReportedProcess& self = table[getpid()];
    EXPECT_EQ(self.count, "#0");
    EXPECT_EQ(self.name, "");
    EXPECT_EQ(self.lines, std::vector<std::string>{"??? null ???"});
}

}  // namespace
