// vemo-capture's output file: what each kind of target becomes, and the
// temporary file that nothing leaves behind.
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "output_file.h"
#include "scratch_dir.h"

namespace {

using fixture::ScratchDir;
using vemo::UCHAR;

const std::vector<UCHAR> IMAGE{'n', 'e', 'w', '\n'};

std::vector<std::string> entriesOf(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void writeText(const std::string& path, const std::string& text, mode_t mode) {
    std::ofstream(path) << text;
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

struct stat statusOf(const std::string& path) {
    struct stat st;
    std::memset(&st, 0, sizeof st);
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

bool written(const std::string& name) {
    std::string error;
    bool ok = vemo::writeOutputFile(name, IMAGE, &error);
    EXPECT_EQ(error, "");
    return ok;
}

TEST(OutputFile, ReplacesARegularFileKeepingItsMode) {
    ScratchDir dir;
    std::string name = dir.path() + "/moment.qsimage";
    writeText(name, "an older and longer content", 0600);
    ino_t before = statusOf(name).st_ino;
    ASSERT_TRUE(written(name));
    EXPECT_EQ(contentOf(name), "new\n");
    EXPECT_EQ(statusOf(name).st_mode & 07777, 0600u);
    EXPECT_NE(statusOf(name).st_ino, before) << "replaced, not rewritten in place";
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"moment.qsimage"});
}

TEST(OutputFile, ANewFileGetsTheModeTheUmaskLeaves) {
    ScratchDir dir;
    std::string name = dir.path() + "/moment.qsimage";
    mode_t saved = umask(027);
    bool ok = written(name);
    umask(saved);
    ASSERT_TRUE(ok);
    EXPECT_EQ(statusOf(name).st_mode & 07777, 0640u);
}

TEST(OutputFile, KeepsOwnerAndGroup) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another owner";
    ScratchDir dir;
    std::string name = dir.path() + "/moment.qsimage";
    writeText(name, "old", 0640);
    ASSERT_EQ(chown(name.c_str(), 4321, 4322), 0);
    ASSERT_TRUE(written(name));
    struct stat st = statusOf(name);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4322u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Links, relative and absolute, chained and dangling: the link stays, the
// file it leads to is replaced, or made when missing.
TEST(OutputFile, FollowsSymbolicLinks) {
    ScratchDir dir;
    std::string real = dir.path() + "/data/real.qsimage";
    ASSERT_EQ(mkdir((dir.path() + "/data").c_str(), 0755), 0);
    writeText(real, "old", 0600);
    const struct {
        const char* link;
        std::string to;
    } links[] = {{"relative", "data/real.qsimage"},
                 {"absolute", real},
                 {"chained", "relative"},
                 {"dangling", "data/later.qsimage"}};
    for (const auto& l : links)
        ASSERT_EQ(symlink(l.to.c_str(), (dir.path() + "/" + l.link).c_str()), 0);

    for (const auto& l : links) {
        std::string link = dir.path() + "/" + l.link;
        writeText(real, "old", 0600);
        ASSERT_TRUE(written(link)) << l.link;
        EXPECT_TRUE(S_ISLNK(statusOf(link).st_mode)) << l.link;
        std::string target = std::string(l.link) == "dangling" ? dir.path() + "/data/later.qsimage"
                                                                : real;
        EXPECT_EQ(contentOf(target), "new\n") << l.link;
        EXPECT_TRUE(S_ISREG(statusOf(target).st_mode)) << l.link;
    }
    EXPECT_EQ(statusOf(real).st_mode & 07777, 0600u);
    EXPECT_EQ(entriesOf(dir.path()),
              (std::vector<std::string>{"absolute", "chained", "dangling", "data", "relative"}));
    EXPECT_EQ(entriesOf(dir.path() + "/data"),
              (std::vector<std::string>{"later.qsimage", "real.qsimage"}));
}

TEST(OutputFile, WritesStraightToAFifo) {
    ScratchDir dir;
    std::string fifo = dir.path() + "/pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = contentOf(fifo); });
    bool ok = written(fifo);
    reader.join();
    ASSERT_TRUE(ok);
    EXPECT_EQ(received, "new\n");
    EXPECT_TRUE(S_ISFIFO(statusOf(fifo).st_mode));
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"pipe"});
}

TEST(OutputFile, WritesStraightToASocket) {
    ScratchDir dir;
    std::string path = dir.path() + "/socket";
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    std::string received;
    std::thread reader([&] {
        int peer = accept(listener, nullptr, nullptr);
        char chunk[64];
        for (ssize_t n; peer >= 0 && (n = read(peer, chunk, sizeof chunk)) > 0;)
            received.append(chunk, std::size_t(n));
        close(peer);
    });
    bool ok = written(path);
    reader.join();
    close(listener);
    ASSERT_TRUE(ok);
    EXPECT_EQ(received, "new\n");
    EXPECT_TRUE(S_ISSOCK(statusOf(path).st_mode));
}

TEST(OutputFile, DevicesStayDevices) {
    ASSERT_TRUE(written("/dev/null"));
    EXPECT_TRUE(S_ISCHR(statusOf("/dev/null").st_mode));

    std::string error;
    EXPECT_FALSE(vemo::writeOutputFile("/dev/full", IMAGE, &error));
    EXPECT_EQ(error, "cannot write /dev/full: No space left on device");
    EXPECT_TRUE(S_ISCHR(statusOf("/dev/full").st_mode));
}

// Killed between open and commit: the temporary file goes, the old file
// stays as it was, and the signal still ends the program.
class Killed : public testing::TestWithParam<int> {};

TEST_P(Killed, LeavesNoTemporaryFile) {
    ScratchDir dir;
    std::string name = dir.path() + "/moment.qsimage";
    writeText(name, "old", 0644);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        vemo::OutputFile file;
        std::string error;
        if (!file.open(name, &error))
            _exit(1);
        (void)!write(ready[1], "r", 1);
        for (;;)
            pause();
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    EXPECT_EQ(entriesOf(dir.path()).size(), 2u) << "the temporary file while open";
    ASSERT_EQ(kill(child, GetParam()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam()) << status;
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"moment.qsimage"});
    EXPECT_EQ(contentOf(name), "old");
}

INSTANTIATE_TEST_SUITE_P(Signals, Killed, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(sigabbrev_np(info.param));
                         });

}  // namespace
