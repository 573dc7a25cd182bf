// A filesystem whose server stops answering, or is gone: every answer comes
// as on a healthy machine, within a bound, and still names the holders of
// what is on it. The filesystem is the tests' own (FUSE), held by two
// processes of the test's: one with a file open there, one with its current
// directory there.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "live_support.h"

namespace {

using live::FILE_HEADER;

struct Bounded {
    live::Run run;
    bool ended = false;  // within the bound
    int signal = 0;      // the signal that ended it, or 0
};

double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

std::string contentOf(std::FILE* file) {
    std::string text;
    std::rewind(file);
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
        text.append(chunk, n);
    std::fclose(file);
    return text;
}

// Runs program for at most bound seconds (then kills it); with a signal,
// sends it after `after` seconds; prepare runs in the child before it.
Bounded runBounded(const std::string& program, std::vector<std::string> args, double bound,
                   int sent = 0, double after = 0,
                   const std::function<void()>& prepare = nullptr) {
    const std::string name = program.substr(program.rfind('/') + 1);
    if (const char* reader = live::testReader())
        if (name == "vemo" || name == "vemo-capture")
            args.insert(args.begin(), std::string("--reader=") + reader);
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    std::fflush(nullptr);
    Bounded result;
    const double start = now();
    pid_t child = fork();
    if (child == 0) {
        // As a shell starts a command in the foreground, whatever this
        // test was started with.
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        if (prepare)
            prepare();
        if (dup2(fileno(out), 1) < 0 || dup2(fileno(err), 2) < 0)
            _exit(127);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    bool signalled = sent == 0;
    for (;;) {
        if (waitpid(child, &status, WNOHANG) == child) {
            result.ended = true;
            break;
        }
        if (!signalled && now() - start >= after) {
            kill(child, sent);
            signalled = true;
        }
        if (now() - start > bound) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            break;
        }
        usleep(5000);
    }
    result.run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.run.out = contentOf(out);
    result.run.err = contentOf(err);
    return result;
}

// A process of the test's own that sleeps, prepared by setUp first; its
// only descriptors besides 0 to 2 are what setUp opens. Unused where the
// tests' filesystem is not built (i386).
[[maybe_unused]] pid_t sleeper(const std::function<bool()>& setUp) {
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        syscall(SYS_close_range, 3u, ~0u, 0u);
        if (!setUp())
            _exit(1);
        execl("/bin/sleep", "sleep", "1000", static_cast<char*>(nullptr));
        _exit(127);
    }
    return child;
}

[[maybe_unused]] bool mountedAt(const std::string& point) {
    std::ifstream table("/proc/self/mountinfo");
    for (std::string line; std::getline(table, line);)
        if (line.find(" " + point + " ") != std::string::npos)
            return true;
    return false;
}

class DeadFilesystem : public testing::Test {
protected:
    void SetUp() override {
#ifndef VEMO_TEST_FILESYSTEM
        GTEST_SKIP() << "no filesystem of the tests' own: libfuse 3 was not found for this build";
#else
        if (geteuid() != 0)
            GTEST_SKIP() << "mounting the tests' filesystem takes root";
        if (access("/dev/fuse", R_OK | W_OK) != 0)
            GTEST_SKIP() << "/dev/fuse is missing here: no filesystem of the tests' own";
        mount_ = directory_.path() + "/mnt";
        ASSERT_EQ(mkdir(mount_.c_str(), 0755), 0);
        std::fflush(nullptr);
        server_ = fork();
        if (server_ == 0) {
            // Nothing cached past its use: every name and examination asks
            // the server, as once a cache's time has run out.
            execl(VEMO_TEST_FILESYSTEM, "test_filesystem", "-f", "-s", "-o",
                  "entry_timeout=0,negative_timeout=0,attr_timeout=0", mount_.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 500 && !mountedAt(mount_); ++i)
            usleep(10000);
        ASSERT_TRUE(mountedAt(mount_)) << "the tests' filesystem did not mount";
        held_ = mount_ + "/held";
        dir_ = mount_ + "/dir";
        opener_ = sleeper([&] { return open(held_.c_str(), O_RDONLY) == 3; });
        dweller_ = sleeper([&] { return chdir(dir_.c_str()) == 0; });
        ASSERT_TRUE(live::waitForProgram(opener_, "/usr/bin/sleep") ||
                    live::waitForProgram(opener_, "/bin/sleep"));
        ASSERT_TRUE(live::waitForProgram(dweller_, "/usr/bin/sleep") ||
                    live::waitForProgram(dweller_, "/bin/sleep"));
        ASSERT_EQ(kill(server_, SIGSTOP), 0);
#endif
    }
    void TearDown() override {
        // The server first: its holders' exits would wait on it.
        for (pid_t pid : {over_, server_, opener_, dweller_, mapper_}) {
            if (pid > 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
        if (!overMount_.empty())
            umount2(overMount_.c_str(), MNT_DETACH);
        if (!mount_.empty())
            umount2(mount_.c_str(), MNT_DETACH);
    }

    // A process of the test's own that maps path, its descriptor closed;
    // once maps shows it (else -1).
    pid_t mapperOf(const std::string& path) {
        std::fflush(nullptr);
        pid_t mapper = fork();
        if (mapper == 0) {
            int fd = open(path.c_str(), O_RDONLY);
            if (fd < 0 || mmap(nullptr, 16, PROT_READ, MAP_PRIVATE, fd, 0) == MAP_FAILED)
                _exit(1);
            close(fd);
            pause();
            _exit(0);
        }
        const std::string maps = "/proc/" + std::to_string(mapper) + "/maps";
        for (int i = 0; i < 500; ++i) {
            std::ifstream in(maps);
            if (std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())
                    .find(path) != std::string::npos)
                return mapper;
            usleep(10000);
        }
        kill(mapper, SIGKILL);
        waitpid(mapper, nullptr, 0);
        return -1;
    }

    // vemo -p mapper as root without the rights map_files takes
    // (CAP_SYS_ADMIN, CAP_CHECKPOINT_RESTORE) answers, naming the mapping
    // of path with its size not read.
    static void expectMappingUnread(pid_t mapper, const std::string& path) {
        const int SYS_ADMIN = 21, CHECKPOINT_RESTORE = 40;  // newer than some headers
        Bounded run = runBounded(VEMO_PROGRAM, {"-p", std::to_string(mapper)}, 20, 0, 0, [] {
            prctl(PR_CAPBSET_DROP, SYS_ADMIN, 0, 0, 0);
            prctl(PR_CAPBSET_DROP, CHECKPOINT_RESTORE, 0, 0, 0);
        });
        ASSERT_TRUE(run.ended) << "no answer in 20 s";
        EXPECT_EQ((std::vector<std::string>{run.run.err, std::to_string(run.run.status)}),
                  (std::vector<std::string>{"", "0"}));
        const std::string line = "\t-\tmem\tmem\t?\tREG\tr---\t" + path + "\n";
        EXPECT_NE(run.run.out.find(line), std::string::npos) << run.run.out;
    }

    void killServer() {
        kill(server_, SIGKILL);
        waitpid(server_, nullptr, 0);
        server_ = -1;
    }

    // The description number vemo gave the held file, from its line.
    static std::string descriptionOf(const std::string& out, const std::string& path) {
        std::size_t at = out.find("\t39\tREG\tr---\t" + path + "\n");
        if (at == std::string::npos || at == 0)
            return "?";
        std::size_t start = out.rfind('\t', at - 1) + 1;
        return out.substr(start, at - start);
    }

    std::string processLine(pid_t pid, std::size_t count) const {
        return "\t" + std::to_string(pid) + "\t" + std::to_string(getpid()) + "\troot\t#" +
               std::to_string(count) + "\tsleep\n";
    }

    live::TemporaryDirectory directory_;
    std::string mount_, held_, dir_, overMount_;
    pid_t server_ = -1, opener_ = -1, dweller_ = -1, mapper_ = -1, over_ = -1;
};

// No answer waits on the server: each ends within the bound, as it would on
// a healthy machine, and the held file is still listed under its holder,
// with the size the kernel holds for it.
TEST_F(DeadFilesystem, EveryAnswerComesAsOnAHealthyMachine) {
    const std::string image = directory_.path() + "/moment.lnximage";
    const struct {
        const char* name;
        std::string program;
        std::vector<std::string> args;
        const char* empty;  // the line of an empty answer, where it may be one
    } runs[] = {
        {"the report", VEMO_PROGRAM, {}, nullptr},
        {"JSON", VEMO_PROGRAM, {"--json"}, nullptr},
        {"an unrelated process", VEMO_PROGRAM, {"-p", std::to_string(getpid())}, nullptr},
        {"a port", VEMO_PROGRAM, {"9/tcp"}, "vemo: nothing holds 9/tcp\n"},
        {"files deleted", VEMO_PROGRAM, {"--deleted"},
         "vemo: no file whose name is gone is held\n"},
        {"a watch", VEMO_PROGRAM, {"--watch", "0.2", "--count", "2"}, nullptr},
        {"a capture", VEMO_CAPTURE_PROGRAM, {image}, nullptr},
        {"its replay", VEMO_REPLAY_PROGRAM, {image}, nullptr},
    };
    for (const auto& r : runs) {
        SCOPED_TRACE(r.name);
        Bounded run = runBounded(r.program, r.args, 20);
        ASSERT_TRUE(run.ended) << "no answer in 20 s";
        if (run.run.status == 1 && r.empty)
            EXPECT_EQ((std::vector<std::string>{run.run.out, run.run.err}),
                      (std::vector<std::string>{"", r.empty}));
        else
            EXPECT_EQ((std::vector<std::string>{run.run.err, std::to_string(run.run.status)}),
                      (std::vector<std::string>{"", "0"}));
        if (r.args.empty() || r.program == VEMO_REPLAY_PROGRAM) {
            live::Report report = live::parseReport(run.run.out);
            ASSERT_EQ(report.processes.count(opener_), 1u);
            const std::vector<std::string>& lines = report.processes[opener_].lines;
            const std::string held = "\t39\tREG\tr---\t" + held_;
            EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                    [&](const std::string& line) {
                                        return line.size() > held.size() &&
                                               line.compare(line.size() - held.size(),
                                                            held.size(), held) == 0;
                                    }),
                      1)
                << run.run.out;
        }
    }
}

// The holders of a file or of the filesystem itself: the operand, given a
// second, is asked by its path, or by the mount table, and standard error
// says which filesystem did not answer.
TEST_F(DeadFilesystem, QuestionsAboutItAnswerByPathOrMountTable) {
    const std::string late = " (fuse.test_filesystem) did not answer within a second; ";
    Bounded file = runBounded(VEMO_PROGRAM, {held_}, 20);
    ASSERT_TRUE(file.ended);
    const std::string d = descriptionOf(file.run.out, held_);
    EXPECT_EQ((std::vector<std::string>{file.run.out, file.run.err, std::to_string(file.run.status)}),
              (std::vector<std::string>{
                  FILE_HEADER + held_ + "\n\t" + d + "\t39\tREG\tr---\t" + held_ + "\n\t\t" +
                      std::to_string(opener_) + "\t" + std::to_string(getpid()) + "\t-\t3\tsleep\n",
                  "vemo: " + held_ + ": the filesystem at " + mount_ + late +
                      "asked by its path alone\n",
                  "0"}));

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-m", mount_}, std::vector<std::string>{mount_}}) {
        SCOPED_TRACE(args.size());
        Bounded filesystem = runBounded(VEMO_PROGRAM, args, 20);
        ASSERT_TRUE(filesystem.ended);
        const std::string e = descriptionOf(filesystem.run.out, held_);
        EXPECT_EQ((std::vector<std::string>{filesystem.run.out, filesystem.run.err,
                                            std::to_string(filesystem.run.status)}),
                  (std::vector<std::string>{
                      "FILE\n\tPID\tPPID\tUSER\t#OPEN\tPROCESS\n\t\tFROM\tFD\tDESC\tSIZE\tTYPE\t"
                      "ACCESS\tPATH\n" +
                          mount_ + "\n" + processLine(opener_, live::descriptorCount(opener_)) + "\t\t-\t3\t" + e +
                          "\t39\tREG\tr---\t" + held_ + "\n" +
                          processLine(dweller_, live::descriptorCount(dweller_)) + "\t\t-\tcwd\t-\t0\tDIR\t----\t" +
                          dir_ + "\n",
                      "vemo: " + mount_ + ": the filesystem at " + mount_ + late +
                          "asked of that filesystem by the mount table\n",
                      "0"}));
    }
}

// Its server gone for good, the filesystem answers "not connected" and the
// kernel marks its names gone: the holders are still named, the current
// directory among them.
TEST_F(DeadFilesystem, GoneForGoodStillNamesItsHolders) {
    killServer();
    const std::string gone = " (fuse.test_filesystem) is no longer connected; ";
    Bounded file = runBounded(VEMO_PROGRAM, {held_, dir_}, 20);
    ASSERT_TRUE(file.ended);
    const std::string d = descriptionOf(file.run.out, held_ + " (deleted)");
    EXPECT_EQ((std::vector<std::string>{file.run.out, file.run.err, std::to_string(file.run.status)}),
              (std::vector<std::string>{
                  FILE_HEADER + held_ + "\n\t" + d + "\t39\tREG\tr---\t" + held_ + " (deleted)\n\t\t" +
                      std::to_string(opener_) + "\t" + std::to_string(getpid()) +
                      "\t-\t3\tsleep\n" + dir_ + "\n\t-\t0\tDIR\t----\t" + dir_ + " (deleted)\n\t\t" +
                      std::to_string(dweller_) + "\t" + std::to_string(getpid()) + "\t-\tcwd\tsleep\n",
                  "vemo: " + held_ + ": the filesystem at " + mount_ + gone +
                      "asked by its path alone\nvemo: " + dir_ + ": the filesystem at " + mount_ +
                      gone + "asked by its path alone\n",
                  "0"}));

    Bounded filesystem = runBounded(VEMO_PROGRAM, {"-m", mount_}, 20);
    ASSERT_TRUE(filesystem.ended);
    const std::string e = descriptionOf(filesystem.run.out, held_ + " (deleted)");
    EXPECT_EQ((std::vector<std::string>{filesystem.run.out, filesystem.run.err,
                                        std::to_string(filesystem.run.status)}),
              (std::vector<std::string>{
                  "FILE\n\tPID\tPPID\tUSER\t#OPEN\tPROCESS\n\t\tFROM\tFD\tDESC\tSIZE\tTYPE\t"
                  "ACCESS\tPATH\n" +
                      mount_ + "\n" + processLine(opener_, live::descriptorCount(opener_)) +
                      "\t\t-\t3\t" + e + "\t39\tREG\tr---\t" + held_ + " (deleted)\n" +
                      processLine(dweller_, live::descriptorCount(dweller_)) +
                      "\t\t-\tcwd\t-\t0\tDIR\t----\t" + dir_ + " (deleted)\n",
                  "vemo: " + mount_ + ": the filesystem at " + mount_ + gone +
                      "asked of that filesystem by the mount table\n",
                  "0"}));
}

// A mapping of a file there whose descriptor is closed, read without the
// rights map_files takes (root without CAP_SYS_ADMIN and
// CAP_CHECKPOINT_RESTORE): its path is never walked, which would wait on
// the server; the mapping is named all the same, its size not read.
TEST_F(DeadFilesystem, AMappingReadWithoutTheRightsOfMapFiles) {
    ASSERT_EQ(kill(server_, SIGCONT), 0);
    mapper_ = mapperOf(held_);
    ASSERT_GT(mapper_, 0);
    ASSERT_EQ(kill(server_, SIGSTOP), 0);
    expectMappingUnread(mapper_, held_);
}

// The same for a file of a healthy filesystem whose path the dead one now
// hides, mounted over its directory: the path is not walked either.
TEST_F(DeadFilesystem, AMappingWhosePathCrossesIt) {
    const std::string hidden = directory_.path() + "/hidden";
    ASSERT_EQ(mkdir(hidden.c_str(), 0755), 0);
    const std::string library = hidden + "/library";
    std::ofstream(library) << "a file of the healthy filesystem";
    mapper_ = mapperOf(library);
    ASSERT_GT(mapper_, 0);
    std::fflush(nullptr);
    over_ = fork();
    if (over_ == 0) {
#ifdef VEMO_TEST_FILESYSTEM
        execl(VEMO_TEST_FILESYSTEM, "test_filesystem", "-f", "-s", hidden.c_str(),
              static_cast<char*>(nullptr));
#endif
        _exit(127);
    }
    for (int i = 0; i < 500 && !mountedAt(hidden); ++i)
        usleep(10000);
    ASSERT_TRUE(mountedAt(hidden));
    overMount_ = hidden;
    ASSERT_EQ(kill(over_, SIGSTOP), 0);
    expectMappingUnread(mapper_, library);
}

// SIGINT and SIGTERM end a run in every state, by that signal: while it
// waits on the dead filesystem, and while it watches.
TEST_F(DeadFilesystem, SignalsEndEveryRun) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        int signal;
    } cases[] = {
        {"a question waiting on the filesystem, SIGINT", {held_}, SIGINT},
        {"a question waiting on the filesystem, SIGTERM", {"-m", mount_}, SIGTERM},
        {"a watch, SIGINT", {"--watch", "0.2"}, SIGINT},
        {"a watch, SIGTERM", {"--watch", "0.2", dir_}, SIGTERM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Ended by the signal, not by the bound: a run that waited on the
        // filesystem would outlast it.
        Bounded run = runBounded(VEMO_PROGRAM, c.args, 10, c.signal, 0.5);
        ASSERT_TRUE(run.ended) << "still running 10 s after the signal";
        EXPECT_EQ(run.signal, c.signal) << run.run.err;
    }
}

}  // namespace
