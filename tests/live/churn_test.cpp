// The live report while processes come and go, and on a /proc that shows
// nothing: what others hold never changes how a process's files are shown.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "live_support.h"
#include "process_tree.h"

namespace {

using live::parseReport;
using live::Report;
using live::runProgram;
using live::TemporaryDirectory;

const int SEPARATE_OPENS = 200;
const unsigned LEAVERS = 4;

// A process that opens one file SEPARATE_OPENS times and then, until it is
// killed, starts children that inherit all of it, hold it for a moment and
// exit.
class Churn {
public:
    explicit Churn(const std::string& file) {
        int ready[2];
        if (pipe(ready) != 0)
            throw std::runtime_error("pipe");
        std::fflush(nullptr);
        stayer_ = fork();
        if (stayer_ == 0) {
            close(ready[0]);
            for (int i = 0; i < SEPARATE_OPENS; ++i) {
                if (open(file.c_str(), O_RDONLY) < 0)
                    _exit(1);
            }
            if (write(ready[1], "r", 1) != 1)
                _exit(1);
            close(ready[1]);
            // A few at a time, living from 2 to 16 ms: some are read and
            // gone before the snapshot compares their descriptors.
            for (unsigned n = 0;; ++n) {
                if (n >= LEAVERS)
                    wait(nullptr);
                pid_t leaver = fork();
                if (leaver == 0) {
                    usleep((n % 8 + 1) * 2000);
                    _exit(0);
                }
            }
        }
        close(ready[1]);
        char byte = 0;
        bool ok = stayer_ > 0 && read(ready[0], &byte, 1) == 1;
        close(ready[0]);
        if (!ok) {
            stop();
            throw std::runtime_error("the stayer did not start");
        }
    }
    ~Churn() { stop(); }
    pid_t stayer() const { return stayer_; }

private:
    void stop() {
        if (stayer_ > 0) {
            kill(stayer_, SIGKILL);
            waitpid(stayer_, nullptr, 0);
        }
        stayer_ = -1;
    }
    pid_t stayer_ = -1;
};

TEST(LiveChurn, SeparateOpensStaySeparateWhileHoldersExit) {
    TemporaryDirectory directory;
    std::string file = directory.path() + "/held.txt";
    std::ofstream(file) << "data";
    Churn churn(file);
    // Each open a description of its own, numbered one after the other.
    const std::vector<std::string> opens(SEPARATE_OPENS, "4\tREG\tr---\t" + file);
    // Three reports, then a capture replayed.
    for (int attempt = 0; attempt < 4; ++attempt) {
        SCOPED_TRACE(attempt);
        live::Run run;
        if (attempt < 3) {
            run = runProgram(VEMO_PROGRAM, {});
        } else {
            std::string image = directory.path() + "/moment.img";
            live::Run capture = runProgram(VEMO_CAPTURE_PROGRAM, {image});
            ASSERT_EQ(capture.status, 0) << capture.err;
            EXPECT_EQ(capture.err, "");
            run = runProgram(VEMO_REPLAY_PROGRAM, {image});
        }
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        Report report = parseReport(run.out);
        ASSERT_EQ(report.processes.count(churn.stayer()), 1u);
        const live::ReportedProcess& stayer = report.processes[churn.stayer()];
        EXPECT_EQ(stayer.lines, live::numberedLike(stayer, opens));
    }
}

// A proc file system mounted over with an empty one: the programs say so
// and write nothing else.
TEST(LiveEmptyProc, IsAnError) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to mount over /proc";
    if (sizeof(void*) == 4)
        GTEST_SKIP() << "a 32-bit program may run under an emulator that needs /proc";
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' runtime reads /proc itself";
#endif
    auto emptyProc = [] {
        return unshare(CLONE_NEWNS) == 0 &&
               mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               mount("tmpfs", "/proc", "tmpfs", 0, nullptr) == 0;
    };
    TemporaryDirectory directory;
    std::string image = directory.path() + "/moment.img";
    struct Case {
        const char* program;
        std::vector<std::string> args;
        const char* err;
    };
    const Case cases[] = {
        {VEMO_PROGRAM, {}, "vemo: /proc shows no process, not even this one\n"},
        {VEMO_CAPTURE_PROGRAM, {image}, "vemo-capture: /proc shows no process, not even this one\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        live::Run run = live::runChoosingReader(c.program, c.args, emptyProc);
        EXPECT_EQ((std::vector<std::string>{run.out, run.err, std::to_string(run.status)}),
                  (std::vector<std::string>{"", c.err, "1"}));
    }
    EXPECT_NE(access(image.c_str(), F_OK), 0);
}

}  // namespace
