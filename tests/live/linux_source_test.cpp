// The live source's model of this machine, for processes of the test's own.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "linux_source.h"
#include "live_support.h"

namespace {

using namespace vemo;

const ModelProcess* find(const SnapshotModel& model, pid_t pid) {
    for (const ModelProcess& p : model.processes) {
        if (p.pid == std::uint32_t(pid))
            return &p;
    }
    return nullptr;
}

// A sleep of the test's, holding /dev/null for reading and writing on fd
// 900 besides what it inherits, and a fork of the test that names itself
// with every byte a stat line could trip on.
class LinuxSource : public testing::Test {
protected:
    void SetUp() override {
        std::fflush(nullptr);
        sleeper_ = fork();
        if (sleeper_ == 0) {
            int null = open("/dev/null", O_RDWR);
            if (null < 0 || dup2(null, 900) != 900)
                _exit(127);
            close(null);
            execl("/usr/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_GT(sleeper_, 0);
        ASSERT_TRUE(live::waitForProgram(sleeper_, "/usr/bin/sleep"));

        int named[2];
        ASSERT_EQ(pipe(named), 0);
        named_ = fork();
        if (named_ == 0) {
            close(named[0]);
            prctl(PR_SET_NAME, "a) (b\nc d)", 0, 0, 0);
            close(named[1]);
            for (;;)
                pause();
        }
        close(named[1]);
        char byte;
        ASSERT_EQ(read(named[0], &byte, 1), 0);
        close(named[0]);
    }
    void TearDown() override {
        for (pid_t pid : {sleeper_, named_}) {
            if (pid > 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    }

    pid_t sleeper_ = -1;
    pid_t named_ = -1;
};

// The reader of the tests' run, as vemo's --reader names it.
linuxhost::Reader testsReader() {
    if (!live::testReader())
        return linuxhost::Reader::Any;
    return live::underKernelReader() ? linuxhost::Reader::Kernel : linuxhost::Reader::Proc;
}

TEST_F(LinuxSource, ModelOfTheTestsProcesses) {
    linuxhost::LinuxSource source("/proc", stderr, testsReader());
    SnapshotModel model;
    std::string error;
    ASSERT_TRUE(source.collect(&model, &error)) << error;
    EXPECT_EQ(model.convention, Convention::Linux);
    if (live::testReader()) {
        EXPECT_EQ(model.reader, live::testReader());
    }
    ASSERT_NE(find(model, getpid()), nullptr);

    const ModelProcess* sleeper = find(model, sleeper_);
    ASSERT_NE(sleeper, nullptr);
    EXPECT_EQ(sleeper->ppid, std::uint32_t(getpid()));
    EXPECT_EQ(model.textOf(sleeper->programPath), "/usr/bin/sleep");
    EXPECT_EQ(model.textOf(sleeper->command), "sleep");
    EXPECT_TRUE(sleeper->hasList);
    EXPECT_EQ(sleeper->handleCount, live::descriptorCount(sleeper_));
    ASSERT_EQ(sleeper->listLength, sleeper->handleCount);
    // Its highest descriptor, fd 900, is its own /dev/null.
    const ModelFile& null = model.files.at(model.handles[sleeper->listStart + sleeper->listLength - 1]);
    EXPECT_EQ(model.textOf(null.path), "/dev/null");
    EXPECT_EQ(null.kind, std::uint16_t(LinuxKind::CharDevice));
    EXPECT_EQ(null.access, std::uint16_t(ACCESS_READ | ACCESS_WRITE));

    // The name as comm gives it, however it reads.
    const ModelProcess* named = find(model, named_);
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(model.textOf(named->command), "a) (b\nc d)");
    EXPECT_EQ(model.textOf(named->command), live::commandOf(named_));
}

// The ids of the BPF programs this process holds loaded.
std::set<std::string> loadedPrograms() {
    std::set<std::string> ids;
    DIR* fds = opendir("/proc/self/fd");
    if (!fds)
        return ids;
    while (dirent* entry = readdir(fds)) {
        char link[64] = {};
        std::string fd = std::string("/proc/self/fd/") + entry->d_name;
        if (readlink(fd.c_str(), link, sizeof link - 1) <= 0 ||
            std::string(link) != "anon_inode:bpf-prog")
            continue;
        std::ifstream info(std::string("/proc/self/fdinfo/") + entry->d_name);
        for (std::string line; std::getline(info, line);)
            if (line.rfind("prog_id:", 0) == 0)
                ids.insert(line.substr(line.find_first_not_of(" \t", 8)));
    }
    closedir(fds);
    return ids;
}

// What the test process holds by fd in model: its paths.
std::vector<std::string> heldBy(const SnapshotModel& model, pid_t pid, std::uint32_t fd) {
    std::vector<std::string> paths;
    const ModelProcess* process = find(model, pid);
    for (std::uint32_t e = 0; process && e < process->listLength; ++e)
        if (model.descriptors[process->listStart + e] == fd)
            paths.push_back(model.textOf(model.files[model.handles[process->listStart + e]].path));
    return paths;
}

// A source that collects again and again loads the kernel's programs once,
// and each snapshot is of its own moment.
TEST_F(LinuxSource, KernelProgramsLoadedOnceForEverySnapshot) {
    if (!live::underKernelReader())
        GTEST_SKIP() << "the kernel reader's own test";
    linuxhost::LinuxSource source("/proc", stderr, linuxhost::Reader::Kernel);
    std::string error;
    const int FD = 901;
    std::vector<SnapshotModel> models(3);
    std::vector<std::set<std::string>> programs;
    for (std::size_t i = 0; i < models.size(); ++i) {
        // Held in the second snapshot alone.
        if (i == 1) {
            int zero = open("/dev/zero", O_RDONLY);
            ASSERT_GE(zero, 0);
            ASSERT_EQ(dup2(zero, FD), FD);
            close(zero);
        }
        if (i == 2)
            close(FD);
        ASSERT_TRUE(source.collect(&models[i], &error)) << error;
        EXPECT_EQ(models[i].reader, "bpf");
        programs.push_back(loadedPrograms());
    }
    EXPECT_FALSE(programs[0].empty());
    EXPECT_EQ(programs[1], programs[0]);
    EXPECT_EQ(programs[2], programs[0]);
    EXPECT_EQ(heldBy(models[0], getpid(), FD), std::vector<std::string>{});
    EXPECT_EQ(heldBy(models[1], getpid(), FD), std::vector<std::string>{"/dev/zero"});
    EXPECT_EQ(heldBy(models[2], getpid(), FD), std::vector<std::string>{});
    // The sleeper's own /dev/null in each.
    for (const SnapshotModel& model : models)
        EXPECT_EQ(heldBy(model, sleeper_, 900), std::vector<std::string>{"/dev/null"});
}

TEST(LinuxSourceWithoutProc, FailsWithASentence) {
    // The kernel's walk shows the system's own /proc, never another.
    linuxhost::LinuxSource source("/nonexistent-proc", stderr, linuxhost::Reader::Proc);
    SnapshotModel model;
    std::string error;
    EXPECT_FALSE(source.collect(&model, &error));
    EXPECT_EQ(error, "cannot read /nonexistent-proc: No such file or directory");
}

}  // namespace
