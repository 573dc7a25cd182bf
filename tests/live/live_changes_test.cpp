// What changed, on this machine: a process of the test's own closes one
// file and opens another between two captures, or opens a file at a time
// while vemo --watch looks on.
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <set>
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

// Opens path at descriptor fd.
bool openAt(const std::string& path, int fd) {
    int opened = open(path.c_str(), O_RDONLY);
    return opened == fd || (opened >= 0 && dup2(opened, fd) == fd && close(opened) == 0);
}

class LiveChanges : public ::testing::Test {
protected:
    std::string file(const std::string& name) {
        std::string path = dir_.path() + "/" + name;
        std::ofstream(path) << "x";
        return path;
    }
    void capture(const std::string& image) {
        live::Run run = runProgram(VEMO_CAPTURE_PROGRAM, {image});
        ASSERT_EQ(run.status, 0) << run.err;
    }
    live::TemporaryDirectory dir_;
};

// Between a capture and now, and between two captures: the file closed
// and the file opened, nothing for the file kept.
TEST_F(LiveChanges, OneFileClosedAnotherOpened) {
    const std::string kept = file("kept"), closed = file("closed"), opened = file("opened");
    int go[2], done[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(done), 0);
    Forked holder([&](std::string*) { return openAt(kept, 50) && openAt(closed, 51); },
                  [&] {
                      char byte;
                      if (read(go[0], &byte, 1) == 1 && close(51) == 0 && openAt(opened, 52))
                          (void)!write(done[1], "d", 1);
                  });
    const std::string before = dir_.path() + "/before.img", after = dir_.path() + "/after.img";
    capture(before);
    char byte = 'g';
    ASSERT_EQ(write(go[1], &byte, 1), 1);
    ASSERT_EQ(read(done[0], &byte, 1), 1);
    capture(after);
    for (int fd : {go[0], go[1], done[0], done[1]})
        close(fd);

    const std::string pid = std::to_string(holder.pid());
    for (const live::Run& run :
         {runProgram(VEMO_PROGRAM, {"--since", before, "--pid", pid}),
          runProgram(VEMO_REPLAY_PROGRAM, {"--since=" + before, after, "-p", pid})}) {
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        std::vector<std::string> lines = linesOf(run.out);
        ASSERT_EQ(lines.size(), 2u) << run.out;
        EXPECT_EQ(run.out, "-\t" + pid + "\t51\t" + fieldOf(lines[0], 3) + "\t1\tREG\tr---\t" + closed +
                               "\n+\t" + pid + "\t52\t" + fieldOf(lines[1], 3) +
                               "\t1\tREG\tr---\t" + opened + "\n");
    }
}

// The ways a started process holds files besides descriptors, from lines
// on: its cwd, rtd and txt, then what it maps.
void expectHoldingsBesidesDescriptors(const std::vector<std::string>& lines, std::size_t from,
                                      const std::string& pid) {
    ASSERT_GE(lines.size(), from + 3);
    const char* ways[] = {"cwd", "rtd", "txt"};
    for (std::size_t i = from; i < lines.size(); ++i) {
        EXPECT_EQ(fieldOf(lines[i], 0), "+") << lines[i];
        EXPECT_EQ(fieldOf(lines[i], 1), pid) << lines[i];
        EXPECT_EQ(fieldOf(lines[i], 2), i - from < 3 ? ways[i - from] : "mem") << lines[i];
    }
    EXPECT_EQ(fieldOf(lines[from + 1], 7), "/") << lines[from + 1];
}

// A child forked after the capture: its start, and what it opened itself,
// not what it inherited; its current and root directories, its program
// and its mappings are its own.
TEST_F(LiveChanges, AForkedChildStarts) {
    const std::string own = file("own");
    const std::string image = dir_.path() + "/before.img";
    capture(image);
    Forked child([&](std::string*) { return openAt(own, 60); });
    live::Run run = runProgram(VEMO_PROGRAM, {"--since", image, "--pid",
                                              std::to_string(child.pid())});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines = linesOf(run.out);
    ASSERT_GE(lines.size(), 2u) << run.out;
    EXPECT_EQ(lines[0] + "\n" + lines[1] + "\n",
              "+\t" + live::processLine(child.pid(), getpid(),
                                        live::descriptorCount(child.pid()),
                                        live::thisProgramName()) +
                  "\n+\t" + std::to_string(child.pid()) + "\t60\t" + fieldOf(lines[1], 3) +
                  "\t1\tREG\tr---\t" + own + "\n");
    expectHoldingsBesidesDescriptors(lines, 2, std::to_string(child.pid()));
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(fieldOf(lines.at(2), 7), cwd) << run.out;
}

// A process that opens 30 files 100 ms apart, watched every 0.2 s: each
// open once, nothing closed, and its growth at the end.
TEST_F(LiveChanges, WatchSeesEachOpenOnce) {
    std::vector<std::string> paths;
    for (int i = 0; i < 30; ++i)
        paths.push_back(file("f" + std::to_string(i)));
    Forked opener([](std::string*) { return true; },
                  [&] {
                      usleep(1000000);
                      for (const std::string& path : paths) {
                          if (open(path.c_str(), O_RDONLY) < 0)
                              _exit(1);
                          usleep(100000);
                      }
                  });
    const std::string pid = std::to_string(opener.pid());
    live::Run run = runProgram(VEMO_PROGRAM, {"--watch", "0.2", "--count", "25", "-p", pid});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines = linesOf(run.out);
    ASSERT_EQ(lines.size(), 31u) << run.out;
    std::multiset<std::string> opened;
    for (std::size_t i = 0; i < 30; ++i) {
        EXPECT_EQ(fieldOf(lines[i], 1), "+") << lines[i];
        EXPECT_EQ(fieldOf(lines[i], 2), pid) << lines[i];
        opened.insert(fieldOf(lines[i], 8));
    }
    EXPECT_EQ(opened, std::multiset<std::string>(paths.begin(), paths.end()));
    EXPECT_EQ(lines.back(), "GREW\t" + pid + ":+30");
}

// With FILE, GREW counts the descriptors of FILE alone: a process that
// opens it three times among other files grew by three.
TEST_F(LiveChanges, WatchGrowthOfOneFile) {
    const std::string asked = file("asked");
    std::vector<std::string> paths = {file("o0"), asked, file("o1"), asked, file("o2"), asked};
    Forked opener([](std::string*) { return true; },
                  [&] {
                      usleep(1500000);
                      for (const std::string& path : paths) {
                          if (open(path.c_str(), O_RDONLY) < 0)
                              _exit(1);
                          usleep(100000);
                      }
                  });
    const std::string pid = std::to_string(opener.pid());
    live::Run run =
        runProgram(VEMO_PROGRAM, {"--watch", "0.2", "--count", "20", "-p", pid, asked});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines = linesOf(run.out);
    ASSERT_EQ(lines.size(), 4u) << run.out;
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(fieldOf(lines[i], 1), "+") << lines[i];
        EXPECT_EQ(fieldOf(lines[i], 8), asked) << lines[i];
    }
    EXPECT_EQ(lines.back(), "GREW\t" + pid + ":+3");
}

// In a pid namespace of the test's own, a pid given again to a new process
// (through ns_last_pid): one process ended and another started. Start times
// count clock ticks, so the second starts a few ticks after the first ended.
TEST_F(LiveChanges, APidUsedAgain) {
    const std::string image = dir_.path() + "/before.img";
    const std::string script =
        "sleep 100 <&0 & p=$!; " + std::string(VEMO_CAPTURE_PROGRAM) + " " + image +
        " || exit 3; kill $p; wait $p; sleep 0.05; echo $((p - 1)) >/proc/sys/kernel/ns_last_pid; "
        "sleep 100 <&0 & q=$!; [ $q = $p ] || exit 4; " + std::string(VEMO_PROGRAM) +
        " --since " + image + " --pid $p; status=$?; kill $q; exit $status";
    live::Run run = runProgram("/usr/bin/unshare",
                               {"--pid", "--fork", "--mount-proc", "/bin/bash", "-c", script});
    if (run.status != 0 && run.err.find("unshare") != std::string::npos)
        GTEST_SKIP() << "no pid namespace here: " << run.err;
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines = linesOf(run.out);
    ASSERT_GE(lines.size(), 2u) << run.out;
    const std::string pid = fieldOf(lines[0], 1);
    EXPECT_EQ(lines[0] + "\n" + lines[1] + "\n",
              "-\t" + pid + "\t1\troot\t" + fieldOf(lines[0], 4) + "\tsleep\n+\t" + pid +
                  "\t1\troot\t" + fieldOf(lines[1], 4) + "\tsleep\n");
    expectHoldingsBesidesDescriptors(lines, 2, pid);
}

// Into head: the first line, then a quiet end when head has gone.
TEST_F(LiveChanges, WatchIntoHead) {
    Forked opener([](std::string*) { return true; },
                  [&] {
                      for (int i = 0; i < 600; ++i) {
                          (void)!open("/dev/null", O_RDONLY);
                          usleep(50000);
                      }
                  });
    live::Run run = runProgram("/bin/bash", {"-c", "set -o pipefail; " + std::string(VEMO_PROGRAM) +
                                                       " --watch 0.1 -p " +
                                                       std::to_string(opener.pid()) + " | head -1"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(linesOf(run.out).size(), 1u) << run.out;
}

// Into a reader that is gone before anything is written: the watch ends at
// once, quietly, though nothing changes that it would write (it would
// otherwise watch on until its count ran out, here never).
TEST_F(LiveChanges, WatchEndsWhenItsReaderIsGone) {
    Forked quiet([](std::string*) { return true; });
    const std::string reader =
        live::testReader() ? std::string(" --reader=") + live::testReader() : std::string();
    live::Run run = runProgram(
        "/bin/bash", {"-c", "set -o pipefail; timeout 20 " + std::string(VEMO_PROGRAM) + reader +
                                " --watch 5 -p " + std::to_string(quiet.pid()) + " | true"});
    EXPECT_EQ(run.status, 0) << "124: still watching after 20 s; " << run.err;
    EXPECT_EQ(run.err, "");
}

}  // namespace
