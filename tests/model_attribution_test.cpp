// The attribution of generated models against the literal walk up the
// parent links: full 32-bit identifiers, lists that overlap in the pool.
#include <gtest/gtest.h>

#include <cstdint>

#include "attribution.h"
#include "literal_model.h"
#include "random_model.h"

namespace {

// Copies the process's rows, given as a pointer and a count, into a vector that can be compared
// with the reference and printed on failure.
std::vector<std::uint32_t> shown(const vemo::Attribution& attribution, std::uint32_t process) {
    vemo::NewHandles handles = attribution.isnfh(process);
    return std::vector<std::uint32_t>(handles.rows, handles.rows + handles.count);
}

class ModelDifferential : public testing::TestWithParam<std::uint64_t> {};

TEST_P(ModelDifferential, AttributionEqualsTheLiteralWalk) {
    // Each parameter covers its own block of 10000 seeds: parameter 3 runs 30000 to 39999. Range
    // leaves out its end, so the four instances cover seeds 0 to 39999 without overlap.
    const std::uint64_t first = GetParam() * 10000;
    for (std::uint64_t seed = first; seed < first + 10000; ++seed) {
        fixture::RandomChoices choices(seed);
        vemo::SnapshotModel model = fixture::generateModel(choices);
        vemo::Attribution attribution(model);
        std::vector<std::vector<std::uint32_t>> expected = reference::literalNewHandles(model);
        // Stops at the first difference; the seed printed is enough to generate that model again.
        for (std::uint32_t p = 0; p < model.processes.size(); ++p)
            ASSERT_EQ(shown(attribution, p), expected[p]) << "seed " << seed << ", process " << p;
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, ModelDifferential, testing::Range<std::uint64_t>(0, 4));

}  // namespace
