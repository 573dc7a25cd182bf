// The live platform's services as the report core calls them.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "linux_platform.h"
#include "literal_report.h"
#include "snapshot_request.h"

namespace {

using namespace vemo;

// Runs the platform against the live /proc with a child process of known program as the thing to
// find. The fixture forks a sleep and returns once /proc shows it running. The test then takes a
// snapshot, looks up the child's record by pid and turns the module handle in that record into a
// path. A separate test without the fixture covers a /proc that does not exist.
class LinuxPlatform : public testing::Test {
protected:
    void SetUp() override {
        sleeper_ = fork();
        if (sleeper_ == 0) {
            execl("/usr/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
            // Reached only when execl fails; _exit ends the child without running the test
            // program's exit handlers.
            _exit(127);
        }
        ASSERT_GT(sleeper_, 0);
        // Until it runs sleep, it runs this program.
        char program[64];
        std::string link = "/proc/" + std::to_string(sleeper_) + "/exe";
        // Up to 1000 tries, at least 1 ms apart. A child whose exec failed never shows the path,
        // so the loop runs out.
        for (int i = 0; i < 1000; ++i) {
            ssize_t n = readlink(link.c_str(), program, sizeof program);
            if (n > 0 && std::string(program, std::size_t(n)) == "/usr/bin/sleep")
                return;
            usleep(1000);
        }
        FAIL() << "sleep did not start";
    }
    void TearDown() override {
        // After a failed fork this is -1, and kill(-1) would signal every process the user may
        // signal.
        if (sleeper_ > 0) {
            kill(sleeper_, SIGKILL);
            waitpid(sleeper_, nullptr, 0);
        }
    }

    pid_t sleeper_ = -1;
};

TEST_F(LinuxPlatform, SnapshotFitsOrAsksForMore) {
    linuxhost::LinuxPlatform platform;
    SnapshotPlace place{0, 0};
    std::vector<UCHAR> small(64);
    EXPECT_EQ(platform.querySysState(QS_REQUEST_MASK, 0, 0, 0, small.data(), 64, &place),
              ERROR_BUFFER_OVERFLOW);
    const ULONG cb = 0x2000000;
    std::vector<UCHAR> buffer(cb);
    ASSERT_EQ(platform.querySysState(QS_REQUEST_MASK, 0, 0, 0, buffer.data(), cb, &place),
              NO_ERROR);
    EXPECT_EQ(place.base, 0x10000u);
    EXPECT_GT(place.extent, 64u);
    EXPECT_LE(place.extent, cb);
    reference::EditedSnapshot snapshot(Snapshot{buffer.data(), place.base, place.extent});

    // A process of ours, with its program behind its module handle.
    ASSERT_NE(reference::findpid(snapshot, PID(getpid())), 0u);
    QSADDR sleeper = reference::findpid(snapshot, PID(sleeper_));
    ASSERT_NE(sleeper, 0u);
    USHORT hMte = readUshort(snapshot, sleeper, offsetof(qsPrec_t, hMte), "process");
    const std::string expected = "\\usr\\bin\\sleep";
    UCHAR name[1024];
    ASSERT_EQ(platform.queryModuleName(hMte, sizeof name, name), NO_ERROR);
    EXPECT_EQ(reinterpret_cast<char*>(name), expected);
    // The path has 14 characters, so a buffer of 14 lacks room for the terminating null.
    EXPECT_EQ(platform.queryModuleName(hMte, ULONG(expected.size()), name), 24u);
    EXPECT_EQ(platform.queryModuleName(0, sizeof name, name), ERROR_INVALID_HANDLE);
    EXPECT_EQ(platform.queryModuleName(0xFFFF, sizeof name, name), ERROR_INVALID_HANDLE);
}

TEST(LinuxPlatformWithoutProc, TheRequestFails) {
    linuxhost::LinuxPlatform platform("/nonexistent-proc");
    SnapshotPlace place{0, 0};
    std::vector<UCHAR> buffer(0x20000);
    EXPECT_EQ(platform.querySysState(QS_REQUEST_MASK, 0, 0, 0, buffer.data(), 0x20000, &place),
              linuxhost::ERROR_PATH_NOT_FOUND);
}

}  // namespace
