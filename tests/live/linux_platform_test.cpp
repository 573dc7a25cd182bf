// The live platform's services as the report core calls them.
#include <unistd.h>

#include <gtest/gtest.h>

#include "file_fields.h"
#include "linux_platform.h"
#include "vemo.h"

namespace {

using namespace vemo;

TEST(LinuxPlatform, SnapshotFitsOrAsksForMore) {
    linuxhost::LinuxPlatform platform;
    Snapshot snapshot{nullptr, 0, 0};
    UCHAR* small = platform.allocate(64);
    EXPECT_EQ(platform.querySysState(QS_REQUEST_MASK, 0, 0, 0, small, 64, &snapshot),
              ERROR_BUFFER_OVERFLOW);
    const ULONG cb = 0x2000000;
    UCHAR* buffer = platform.allocate(cb);
    ASSERT_EQ(platform.querySysState(QS_REQUEST_MASK, 0, 0, 0, buffer, cb, &snapshot), NO_ERROR);
    EXPECT_EQ(snapshot.pBuffer, buffer);
    EXPECT_EQ(snapshot.base, 0x10000u);
    EXPECT_GT(snapshot.extent, 64u);
    EXPECT_LE(snapshot.extent, cb);

    // This process, with its program behind its module handle.
    QSADDR self = findpid(snapshot, PID(getpid()));
    ASSERT_NE(self, 0u);
    USHORT hMte = readUshort(snapshot, self, offsetof(qsPrec_t, hMte), "process");
    char program[4096];
    ssize_t n = readlink("/proc/self/exe", program, sizeof program);
    ASSERT_GT(n, 0);
    std::string expected = linuxhost::systemName(std::string(program, std::size_t(n)));
    UCHAR name[1024];
    ASSERT_EQ(platform.queryModuleName(hMte, sizeof name, name), NO_ERROR);
    EXPECT_EQ(reinterpret_cast<char*>(name), expected);
    EXPECT_EQ(platform.queryModuleName(hMte, ULONG(expected.size()), name), 24u);
    EXPECT_EQ(platform.queryModuleName(0, sizeof name, name), ERROR_INVALID_HANDLE);
    EXPECT_EQ(platform.queryModuleName(0xFFFF, sizeof name, name), ERROR_INVALID_HANDLE);
}

TEST(LinuxPlatform, WithoutProcFileSystemTheRequestFails) {
    linuxhost::LinuxPlatform platform("/nonexistent-proc");
    Snapshot snapshot{nullptr, 0, 0};
    UCHAR* buffer = platform.allocate(0x20000);
    EXPECT_EQ(platform.querySysState(QS_REQUEST_MASK, 0, 0, 0, buffer, 0x20000, &snapshot),
              linuxhost::ERROR_PATH_NOT_FOUND);
}

}  // namespace
