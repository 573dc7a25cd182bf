// The grouping by the walk's identities on systems decoded from bytes, as
// the identity fuzzer checks it: the literal grouping where every identity
// names one description; where a freed description's address was taken
// again, the kernel's comparison keeps them apart; where it refuses, the
// identities stand.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "identity_grouping_check.h"

namespace {

using identitycheck::Walk;

std::string faultOf(const std::vector<std::uint8_t>& bytes) {
    std::string fault = identitycheck::identityGroupingFault(bytes.data(), bytes.size());
    if (fault.empty())
        return fault;
    return fault + "\nin the walk\n" +
           identitycheck::describeWalk(identitycheck::decodeWalk(bytes.data(), bytes.size()));
}

class RandomIdentityGrouping : public testing::TestWithParam<Walk> {};

TEST_P(RandomIdentityGrouping, SmallSystemsFromRandomBytes) {
    std::mt19937_64 random(2026 + unsigned(GetParam()));
    std::size_t freedSame = 0, freedOther = 0;
    for (int input = 0; input < 400; ++input) {
        std::vector<std::uint8_t> system(random() % 600);
        for (std::uint8_t& b : system)
            b = std::uint8_t(random());
        std::uint64_t key = random();
        std::uint16_t reuse = std::uint16_t(random());
        std::vector<std::uint8_t> bytes = identitycheck::walkInput(GetParam(), key, reuse, system);
        ASSERT_EQ(faultOf(bytes), "") << "input " << input;
        identitycheck::DecodedWalk w = identitycheck::decodeWalk(bytes.data(), bytes.size());
        freedSame += w.freedSameObject;
        freedOther += w.freedOtherObject;
    }
    // Reuse within one object is what the kernel's check is for, and
    // reuse across objects what the object in the key is for: the inputs
    // must reach both.
    if (GetParam() != Walk::Clean) {
        EXPECT_GT(freedSame, 50u);
        EXPECT_GT(freedOther, 50u);
    }
}

// The many opens of one file: thousands of descriptions of one object,
// freed at times in long chains.
TEST_P(RandomIdentityGrouping, ManyOpensOfOneFile) {
    for (unsigned kind = 0; kind < 16; kind += 5) {
        std::vector<std::uint8_t> bytes = identitycheck::walkInput(
            GetParam(), 0x5eed0000u + kind, std::uint16_t(kind << 2 | 1),
            groupingcheck::manyOpensInput(false, kind));
        ASSERT_EQ(faultOf(bytes), "") << "kind " << kind;
    }
}

INSTANTIATE_TEST_SUITE_P(Walks, RandomIdentityGrouping,
                         testing::Values(Walk::Clean, Walk::AddressReuse, Walk::Refused),
                         [](const testing::TestParamInfo<Walk>& info) -> std::string {
                             switch (info.param) {
                             case Walk::Clean: return "Clean";
                             case Walk::AddressReuse: return "AddressReuse";
                             case Walk::Refused: return "Refused";
                             }
                             return "Unknown";
                         });

}  // namespace
