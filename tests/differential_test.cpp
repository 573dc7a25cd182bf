// The report from tables against the literal walks along the chains, on
// many generated snapshots: every one must be reported, byte for byte as
// the walks report it.
#include <gtest/gtest.h>

#include <cstdint>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "random_snapshot.h"
#include "run_report.h"

namespace {

class Differential : public testing::TestWithParam<std::uint64_t> {};

TEST_P(Differential, ReportEqualsTheLiteralWalks) {
#ifdef __GLIBC__
    // Each run allocates a few blocks of a quarter MiB; kept on the heap,
    // they are not mapped and faulted in anew every time.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
    const std::uint64_t first = GetParam() * 10000;
    for (std::uint64_t seed = first; seed < first + 10000; ++seed) {
        fixture::RandomChoices choices(seed);
        fixture::GeneratedSnapshot generated = fixture::generateSnapshot(choices);
        fixture::Outcome outcome;
        ASSERT_NO_THROW(outcome = fixture::runReport(generated.snapshot, generated.modules))
            << "seed " << seed;
        ASSERT_EQ(outcome.status, 0) << "seed " << seed << ": " << outcome.err;
    }
}

// 100,000 snapshots in ten runs of 10,000.
INSTANTIATE_TEST_SUITE_P(Seeds, Differential, testing::Range<std::uint64_t>(0, 10));

}  // namespace
