// Failures of the run: allocation, the snapshot request, a buffer too small
// for a busy system, and standard output that cannot be written.
#include <gtest/gtest.h>

#include <vector>

#include "run_report.h"
#include "snapshot_builder.h"
#include "snapshot_request.h"
#include "os2_run.h"

namespace {

using fixture::LISTING_HEADER;
using fixture::Outcome;
using fixture::reported;
using fixture::runReport;
using fixture::SnapshotBuilder;
using fixture::TABLE_HEADER;
using vemo::APIRET;
using vemo::ULONG;

// Replays a snapshot, with the allocation and the request scripted: sizes
// offered are recorded, and the request fails as told.
class ScriptedPlatform : public vemo::ReplayPlatform {
public:
    ScriptedPlatform(const SnapshotBuilder& s, APIRET failure)
        : ReplayPlatform(s.bytes(), s.base(), {}), failure_(failure) {}

    // Both the size and the arguments are recorded before the scripted failure is returned, so
    // refused requests count too. With a failure of 0 the call goes on to the replayed snapshot,
    // which can still find the buffer too small.
    APIRET querySysState(ULONG EntityList, ULONG EntityLevel, vemo::PID pid, vemo::TID tid,
                         vemo::UCHAR* pDataBuf, ULONG cbBuf,
                         vemo::SnapshotPlace* place) override {
        offered.push_back(cbBuf);
        requests.push_back({EntityList, EntityLevel, pid, tid});
        if (failure_)
            return failure_;
        return ReplayPlatform::querySysState(EntityList, EntityLevel, pid, tid, pDataBuf, cbBuf,
                                             place);
    }

    std::vector<ULONG> offered;
    std::vector<std::vector<ULONG>> requests;

private:
    // 0 scripts no failure; any other value is the result of every request, however large the
    // buffer offered.
    APIRET failure_;
};

// The allocator handed in returns null, so takeSnapshot has to give up at its first size, 131072.
// The empty list of offered sizes shows that the platform was never asked.
TEST(RunFailures, AllocationFailureIsOneSentenceAndNoRequest) {
    SnapshotBuilder s;
    ScriptedPlatform platform(s, 0);
    vemo::SnapshotBuffer buffer;
    std::string error;
    EXPECT_FALSE(vemo::takeSnapshot(platform, &buffer, &error,
                                    [](ULONG) -> vemo::UCHAR* { return nullptr; }));
    EXPECT_EQ(error, "cannot allocate a snapshot buffer of 131072 bytes");
    EXPECT_TRUE(platform.offered.empty());
}

// Result 87 is not the overflow result, so a larger buffer is not tried: one size is offered, one
// request is made, and the exit status is 1 with nothing on standard output.
TEST(RunFailures, FailedRequestWritesNothingAndFails) {
    SnapshotBuilder s;
    ScriptedPlatform platform(s, 87);
    EXPECT_EQ(runReport(platform), (Outcome{"", "vemo: snapshot request failed with result 87\n", 1}));
    EXPECT_EQ(platform.offered, std::vector<ULONG>{131072});
    EXPECT_EQ(platform.requests, (std::vector<std::vector<ULONG>>{{0x21F, 0, 0, 0}}));
}

TEST(RunFailures, BufferTooSmallIsRetriedWithTwiceTheSize) {
    // 600000 lies between 524288 and 1048576, so the first three sizes fall short and the fourth
    // is enough.
    SnapshotBuilder s(0x10000, 600000);
    s.addProcess({1, 0, 0, {}});
    ScriptedPlatform platform(s, 0);
    // The refused attempts must leave no trace: the report appears once and no error is written.
    EXPECT_EQ(runReport(platform), reported(TABLE_HEADER + "1\t0\t#0\t\n" + LISTING_HEADER));
    EXPECT_EQ(platform.offered, (std::vector<ULONG>{131072, 262144, 524288, 1048576}));
}

// The overflow here never clears, so only the upper limit ends the doubling. The last overflow
// result, 111, is then reported like any other failure.
TEST(RunFailures, BufferTooSmallAt64MiBFails) {
    SnapshotBuilder s;
    ScriptedPlatform platform(s, vemo::ERROR_BUFFER_OVERFLOW);
    EXPECT_EQ(runReport(platform),
              (Outcome{"", "vemo: snapshot request failed with result 111\n", 1}));
    std::vector<ULONG> sizes;
    // Ten sizes: 131072 doubled nine times is 67108864, which is itself still offered.
    for (ULONG cb = 131072; cb <= 67108864; cb *= 2)
        sizes.push_back(cb);
    EXPECT_EQ(platform.offered, sizes);
}

TEST(RunFailures, UnwritableOutputFails) {
    SnapshotBuilder s;
    s.addProcess({1, 0, 0, {}});
    vemo::ReplayPlatform platform = s.platform();
    // This device opens normally but fails writes for lack of space. A short report may sit in the
    // stream's buffer until it is flushed, so the failure may not show at the first write.
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    std::FILE* err = std::tmpfile();
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(vemo::vemo(platform, full, err), 1);
    EXPECT_EQ(fixture::contentOf(err), "vemo: cannot write the report to standard output: No space left on device\n");
    // The test owns both streams: err must still be open after the run for its text to be read
    // back.
    std::fclose(full);
    std::fclose(err);
}

}  // namespace
