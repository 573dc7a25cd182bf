// Failures of the run: allocation, the snapshot request, a buffer too small
// for a busy system, and standard output that cannot be written.
#include <gtest/gtest.h>

#include <vector>

#include "run_report.h"
#include "snapshot_builder.h"
#include "vemo.h"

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
    ScriptedPlatform(const SnapshotBuilder& s, bool allocationFails, APIRET failure)
        : ReplayPlatform(s.bytes(), s.base(), {}),
          allocationFails_(allocationFails),
          failure_(failure) {}

    vemo::UCHAR* allocate(ULONG cb) override {
        return allocationFails_ ? nullptr : ReplayPlatform::allocate(cb);
    }
    APIRET querySysState(ULONG EntityList, ULONG EntityLevel, vemo::PID pid, vemo::TID tid,
                         vemo::UCHAR* pDataBuf, ULONG cbBuf, vemo::Snapshot* snapshot) override {
        offered.push_back(cbBuf);
        requests.push_back({EntityList, EntityLevel, pid, tid});
        if (failure_)
            return failure_;
        return ReplayPlatform::querySysState(EntityList, EntityLevel, pid, tid, pDataBuf, cbBuf,
                                             snapshot);
    }

    std::vector<ULONG> offered;
    std::vector<std::vector<ULONG>> requests;

private:
    bool allocationFails_;
    APIRET failure_;
};

TEST(RunFailures, AllocationFailureWritesNothingAndFails) {
    SnapshotBuilder s;
    ScriptedPlatform platform(s, true, 0);
    EXPECT_EQ(runReport(platform),
              (Outcome{"", "vemo: cannot allocate a snapshot buffer of 131072 bytes\n", 1}));
    EXPECT_TRUE(platform.offered.empty());
}

TEST(RunFailures, FailedRequestWritesNothingAndFails) {
    SnapshotBuilder s;
    ScriptedPlatform platform(s, false, 87);
    EXPECT_EQ(runReport(platform), (Outcome{"", "vemo: snapshot request failed with result 87\n", 1}));
    EXPECT_EQ(platform.offered, std::vector<ULONG>{131072});
    EXPECT_EQ(platform.requests, (std::vector<std::vector<ULONG>>{{0x21F, 0, 0, 0}}));
}

TEST(RunFailures, BufferTooSmallIsRetriedWithTwiceTheSize) {
    SnapshotBuilder s(0x10000, 600000);
    s.addProcess({1, 0, 0, {}});
    ScriptedPlatform platform(s, false, 0);
    EXPECT_EQ(runReport(platform), reported(TABLE_HEADER + "1\t0\t#0\t\n" + LISTING_HEADER));
    EXPECT_EQ(platform.offered, (std::vector<ULONG>{131072, 262144, 524288, 1048576}));
}

TEST(RunFailures, BufferTooSmallAt64MiBFails) {
    SnapshotBuilder s;
    // Every request answers "too small"; nothing is ever written to the
    // buffers, so their size does not matter here.
    class AlwaysTooSmall : public ScriptedPlatform {
    public:
        using ScriptedPlatform::ScriptedPlatform;
        vemo::UCHAR* allocate(ULONG) override { return block_; }

    private:
        vemo::UCHAR block_[1];
    } platform(s, false, vemo::ERROR_BUFFER_OVERFLOW);
    EXPECT_EQ(runReport(platform),
              (Outcome{"", "vemo: snapshot request failed with result 111\n", 1}));
    std::vector<ULONG> sizes;
    for (ULONG cb = 131072; cb <= 67108864; cb *= 2)
        sizes.push_back(cb);
    EXPECT_EQ(platform.offered, sizes);
}

TEST(RunFailures, UnwritableOutputFails) {
    SnapshotBuilder s;
    s.addProcess({1, 0, 0, {}});
    vemo::ReplayPlatform platform = s.platform();
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    std::FILE* err = std::tmpfile();
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(vemo::vemo(platform, full, err), 1);
    EXPECT_EQ(fixture::contentOf(err), "vemo: cannot write the report to standard output\n");
    std::fclose(full);
    std::fclose(err);
}

}  // namespace
