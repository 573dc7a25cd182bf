// What keeps a filesystem busy: a tmpfs of the test's own, held as a
// current directory, by an open file, by a mapping whose file was closed,
// and as a running program; and files whose names are gone.
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "forked.h"
#include "live_support.h"

namespace {

using live::Forked;
using live::runProgram;

// Each test puts child processes on a fresh tmpfs, runs vemo and compares its whole output with
// text built here. Pids, descriptor counts and the sizes that vary come from the live system; a
// description number cannot be known beforehand, so it is copied out of the answer. SetUp() only
// mounts and fills the tmpfs: a test that uses the standing holders calls startHolders() first and
// then finds them by index.
const std::string BY_PROCESS_HEADER =
    "FILE\n\tPID\tPPID\tUSER\t#OPEN\tPROCESS\n\t\tFROM\tFD\tDESC\tSIZE\tTYPE\tACCESS\tPATH\n";

std::uint64_t sizeOf(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? std::uint64_t(status.st_size) : 0;
}

std::string processLine(pid_t pid, const std::string& name) {
    return "\t" + std::to_string(pid) + "\t" + std::to_string(getpid()) + "\t" + live::thisUser() + "\t#" +
           std::to_string(live::descriptorCount(pid)) + "\t" + name + "\n";
}

// The description number a line of the answer gives the file at path.
std::string descriptionOf(const std::string& answer, const std::string& path) {
    // The leading tab keeps this from matching the line that repeats the question, which is the
    // bare path; the newline keeps it from matching a longer path.
    std::string::size_type end = answer.find("\t" + path + "\n");
    // A file line starts with two tabs and has no empty column, so the nearest pair before the
    // path is its start. The line "\t\t-\t100\t7\t4\tREG\tr---" leaves the fields -, 100, 7, 4,
    // REG and r---, and fields[2] is 7.
    std::string::size_type start = answer.rfind("\t\t", end);
    if (end == std::string::npos || start == std::string::npos)
        return "?";
    std::vector<std::string> fields;
    std::string line = answer.substr(start + 2, end - start - 2);
    for (std::string::size_type at = 0; at <= line.size();) {
        std::string::size_type tab = line.find('\t', at);
        if (tab == std::string::npos)
            tab = line.size();
        fields.push_back(line.substr(at, tab - at));
        at = tab + 1;
    }
    return fields.size() > 2 ? fields[2] : "?";
}

// Where the third holder keeps its open file.
const int HELD_FD = 100;

// Closes every descriptor the test holds at the child's exec.
void dropInherited() { syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC); }

class LiveHoldings : public ::testing::Test {
protected:
    void SetUp() override {
        if (mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, "size=4m") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
        // Set before any assertion below can leave SetUp() early, so TearDown() unmounts even a
        // half-filled tmpfs.
        mounted_ = true;
        mnt_ = dir_.path();
        ASSERT_EQ(mkdir((mnt_ + "/inside").c_str(), 0755), 0);
        { std::ofstream(mnt_ + "/held") << "held"; }
        { std::ofstream(mnt_ + "/mapped") << std::string(4096, 'm'); }
        std::ifstream program("/usr/bin/sleep", std::ios::binary);
        // The stream is a temporary and closes at the end of the statement; a file still open for
        // writing could not be executed (ETXTBSY).
        std::ofstream(mnt_ + "/prog", std::ios::binary) << program.rdbuf();
        ASSERT_EQ(chmod((mnt_ + "/prog").c_str(), 0755), 0);
    }
    void TearDown() override {
        // The holders go before the mount they keep busy. MNT_DETACH detaches it at once even if
        // something still uses it.
        holders_.clear();
        if (mounted_)
            umount2(dir_.path().c_str(), MNT_DETACH);
    }

    // The four holders, in the order of their pids.
    void startHolders() {
        const std::string mnt = mnt_;
        holders_.push_back(std::make_unique<Forked>([mnt](std::string*) {
            dropInherited();
            if (chdir(mnt.c_str()) != 0)
                return false;
            execl("/usr/bin/sleep", "sleep", "300", static_cast<char*>(nullptr));
            return false;
        }));
        holders_.push_back(std::make_unique<Forked>([mnt](std::string*) {
            dropInherited();
            execl((mnt + "/prog").c_str(), "prog", "300", static_cast<char*>(nullptr));
            return false;
        }));
        // This one process makes two of the four holds. It never execs, so it keeps the test
        // program's name and the descriptors it inherited.
        holders_.push_back(std::make_unique<Forked>([mnt](std::string*) {
            int held = open((mnt + "/held").c_str(), O_RDONLY);
            if (held < 0 || dup2(held, HELD_FD) != HELD_FD || close(held) != 0)
                return false;
            int mapped = open((mnt + "/mapped").c_str(), O_RDONLY);
            // If the open failed, mapped is -1 and mmap fails too, so one check covers both. The
            // mapping outlives the close and is what holds the file.
            void* at = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE, mapped, 0);
            close(mapped);
            return at != MAP_FAILED;
        }));
        // Until its exec is done this child still runs the test program, and a report would lack
        // the txt line for prog.
        ASSERT_TRUE(live::waitForProgram(holders_[1]->pid(), mnt_ + "/prog"));
    }

    live::TemporaryDirectory dir_;
    bool mounted_ = false;
    std::string mnt_;
    std::vector<std::unique_ptr<Forked>> holders_;
};

TEST_F(LiveHoldings, AFilesystemIsHeldFourWays) {
    startHolders();
    // A file on the mount, the mount point itself and a directory inside it must give the same
    // holders; only the line repeating the question differs.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-m", mnt_ + "/held"}, {mnt_}, {"--mount=" + mnt_ + "/inside"}}) {
        live::Run run = runProgram(VEMO_PROGRAM, args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const std::string asked = args.back().substr(args.back().find('/'));
        EXPECT_EQ(run.out,
                  BY_PROCESS_HEADER + asked + "\n" +
                      processLine(holders_[0]->pid(), "sleep") + "\t\t-\tcwd\t-\t" +
                      std::to_string(sizeOf(mnt_)) + "\tDIR\t----\t" + mnt_ + "\n" +
                      processLine(holders_[1]->pid(), "prog") + "\t\t-\ttxt\tmem\t" +
                      std::to_string(sizeOf(mnt_ + "/prog")) + "\tREG\tr---\t" + mnt_ + "/prog\n" +
                      processLine(holders_[2]->pid(), live::thisProgramName()) + "\t\t-\t" +
                      std::to_string(HELD_FD) + "\t" +
                      descriptionOf(run.out, mnt_ + "/held") + "\t4\tREG\tr---\t" + mnt_ +
                      "/held\n" + "\t\t-\tmem\tmem\t4096\tREG\tr---\t" + mnt_ + "/mapped\n")
            << args.back();
    }
}

// A mapped file and a running program name the processes that map and run
// them, where no descriptor holds them.
TEST_F(LiveHoldings, AMappingAndAProgramHaveTheirHolders) {
    startHolders();
    live::Run run = runProgram(VEMO_PROGRAM, {mnt_ + "/mapped", mnt_ + "/prog"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, live::FILE_HEADER +
                           mnt_ + "/mapped\n\tmem\t4096\tREG\tr---\t" + mnt_ + "/mapped\n\t\t" +
                           std::to_string(holders_[2]->pid()) + "\t" + std::to_string(getpid()) +
                           "\t-\tmem\t" + live::thisProgramName() + "\n" + mnt_ + "/prog\n\tmem\t" +
                           std::to_string(sizeOf(mnt_ + "/prog")) + "\tREG\tr---\t" + mnt_ +
                           "/prog\n\t\t" + std::to_string(holders_[1]->pid()) + "\t" +
                           std::to_string(getpid()) + "\t-\ttxt\tprog\n");
}

// A file removed while held: its holder, its size, and the total.
TEST_F(LiveHoldings, DeletedFilesStillHeld) {
    const std::string gone = mnt_ + "/gone";
    { std::ofstream(gone) << std::string(1000, 'g'); }
    Forked holder([gone](std::string*) {
        dropInherited();
        int fd = open(gone.c_str(), O_RDONLY);
        if (fd != 3 && (fd < 0 || dup2(fd, 3) != 3 || close(fd) != 0))
            return false;
        execl("/usr/bin/sleep", "sleep", "300", static_cast<char*>(nullptr));
        return false;
    });
    ASSERT_TRUE(live::waitForProgram(holder.pid(), "/usr/bin/sleep"));
    ASSERT_EQ(unlink(gone.c_str()), 0);
    live::Run run = runProgram(VEMO_PROGRAM, {"--deleted", "--pid", std::to_string(holder.pid())});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string pid = std::to_string(holder.pid());
    // The third line is the file's: "\t<desc>\t...".
    std::istringstream lines(run.out);
    std::string line;
    for (int i = 0; i < 3; ++i)
        std::getline(lines, line);
    const std::string desc = line.substr(1, line.find('\t', 1) - 1);
    EXPECT_EQ(run.out, "\tDESC\tSIZE\tTYPE\tACCESS\tPATH\n\t\tPID\tPPID\tFROM\tFD\tPROCESS\n\t" +
                           desc + "\t1000\tREG\tr---\t" + gone +
                           " (deleted)\n\t\t" + pid + "\t" + std::to_string(getpid()) +
                           "\t-\t3\tsleep\nTOTAL\t1000\n");
    // With -m, those on that filesystem alone: all of them on the file's,
    // none on another.
    live::Run onIts = runProgram(VEMO_PROGRAM, {"--deleted", "-m", mnt_, "--pid", pid});
    EXPECT_EQ(onIts.status, 0) << onIts.err;
    // The description is numbered afresh in each snapshot.
    const std::string line3 = live::linesOf(onIts.out).size() > 2 ? live::linesOf(onIts.out)[2] : "";
    const std::string again = line3.substr(1, line3.find('\t', 1) - 1);
    std::string expected = run.out;
    expected.replace(expected.find("\t" + desc + "\t1000"), desc.size() + 1, "\t" + again);
    EXPECT_EQ(onIts.out, expected);
    live::Run onAnother = runProgram(VEMO_PROGRAM, {"--deleted", "-m", "/proc", "--pid", pid});
    EXPECT_EQ(onAnother.status, 1);
    EXPECT_EQ(onAnother.out, "");
    EXPECT_EQ(onAnother.err, "vemo: no file whose name is gone is held\n");
}

}  // namespace
