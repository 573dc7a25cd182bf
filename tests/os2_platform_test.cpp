// The OS/2 platform over a stand-in for the kernel: the stand-in writes its
// snapshot as the kernel does, with the linear addresses of the buffer it is
// given, and the report must read it in place. Built for 32-bit targets only.
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "kernel_services.h"
#include "os2_platform.h"
#include "run_report.h"
#include "snapshot_builder.h"

namespace {

using fixture::Modules;
using fixture::SnapshotBuilder;
using vemo::APIRET;
using vemo::ULONG;

struct StandInKernel {
    std::function<void(SnapshotBuilder&)> build = [](SnapshotBuilder&) {};
    ULONG size = 0x2000;      // bytes the snapshot takes in the buffer
    APIRET failure = 0;       // returned instead of a snapshot
    Modules modules;          // module-name answers by handle
    std::vector<ULONG> offered;  // sizes of the buffers offered, in order
};

StandInKernel kernel;

}  // namespace

namespace vemo {
namespace os2 {

APIRET querySysState(ULONG, ULONG, PID, TID, UCHAR* pDataBuf, ULONG cbBuf) {
    kernel.offered.push_back(cbBuf);
    if (kernel.failure != NO_ERROR)
        return kernel.failure;
    if (kernel.size > cbBuf)
        return ERROR_BUFFER_OVERFLOW;
    SnapshotBuilder snapshot(ULONG(reinterpret_cast<std::uintptr_t>(pDataBuf)), kernel.size);
    kernel.build(snapshot);
    std::memcpy(pDataBuf, snapshot.bytes().data(), snapshot.bytes().size());
    return NO_ERROR;
}

APIRET queryModuleName(HMODULE hmod, ULONG cbName, UCHAR* pch) {
    auto answer = hmod <= 0xFFFF ? kernel.modules.find(USHORT(hmod)) : kernel.modules.end();
    if (answer == kernel.modules.end())
        return ERROR_INVALID_HANDLE;
    const std::string& path = answer->second.path;
    if (answer->second.rc == NO_ERROR && path.size() < cbName)
        std::memcpy(pch, path.c_str(), path.size() + 1);
    return answer->second.rc;
}

}  // namespace os2
}  // namespace vemo

namespace {

using fixture::File;
using fixture::LISTING_HEADER;
using fixture::Process;
using fixture::reported;
using fixture::runReport;
using fixture::TABLE_HEADER;

class Os2PlatformTest : public testing::Test {
protected:
    void SetUp() override { kernel = StandInKernel{}; }
    vemo::Os2Platform platform;
};

TEST_F(Os2PlatformTest, ReportsTheSnapshotWhereTheKernelWroteIt) {
    kernel.build = [](SnapshotBuilder& s) {
        s.addProcess({1, 0, 10, {3, 7}});
        s.addProcess({2, 1, 11, {3, 8}, -1, fixture::HandleList::BehindShrMem, 2, 3});
        s.addLibrary(11);
        s.addFile({"C:\\OS2\\PMSHELL.EXE", 9, 4096, 0x21, 0x20});
        s.addFile({"C:\\CONFIG.SYS", 3, 1536, 0x21, 0x42});
        s.addFile({"C:\\DATA\\LOG.TXT", 7, 12, 0, 0x12});
        s.addFile({"D:\\WORK\\NOTES.TXT", 8, 123456789, 0x20, 0x2041});
        s.addFile({"D:\\SWAPPER.DAT", 12, 2097152, 0x06, 0x0091});
    };
    kernel.modules = {{10, {0, "C:\\OS2\\PMSHELL.EXE"}}};
    EXPECT_EQ(runReport(platform),
              reported(TABLE_HEADER +
                       "1\t0\t#2\tpmshell\n"
                       "\t3\t    1536 a----r 0x0042 c:\\config.sys\n"
                       "\t7\t      12 ------ 0x0012 c:\\data\\log.txt\n"
                       "2\t1\t#2\twinos2\n"
                       "\t8\t123456789 a----- 0x2041 d:\\work\\notes.txt\n" +
                       LISTING_HEADER + "12\t 2097152 ---sh- 0x0091 D:\\SWAPPER.DAT\n"));
    EXPECT_EQ(kernel.offered, std::vector<ULONG>{0x20000});
}

// The second buffer has another address and a larger extent; a record past
// the first buffer's size is read only if both are taken from it.
TEST_F(Os2PlatformTest, ReadsTheLargerBufferAfterAnOverflow) {
    kernel.size = 0x30000;
    kernel.build = [](SnapshotBuilder& s) {
        s.addProcess({1, 0, 10, {3}});
        s.placeNextAt(s.base() + 0x2F000);
        s.addFile({"C:\\FAR.DAT", 3, 5, 0, 0x42});
    };
    EXPECT_EQ(runReport(platform),
              reported(TABLE_HEADER +
                       "1\t0\t#1\t\n"
                       "\t3\t       5 ------ 0x0042 c:\\far.dat\n" +
                       LISTING_HEADER));
    EXPECT_EQ(kernel.offered, (std::vector<ULONG>{0x20000, 0x40000}));
}

TEST_F(Os2PlatformTest, KernelFailureEndsTheRun) {
    kernel.failure = 87;
    EXPECT_EQ(runReport(platform),
              (fixture::Outcome{"", "vemo: snapshot request failed with result 87\n", 1}));
    EXPECT_EQ(kernel.offered, std::vector<ULONG>{0x20000});
}

}  // namespace
