// The grouping of descriptors on systems decoded from bytes, as the
// grouping fuzzer checks them: the literal grouping where the kernel
// answers, what holds without it where it does not.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "grouping_check.h"

namespace {

std::string faultOf(const std::vector<std::uint8_t>& bytes) {
    std::string fault = groupingcheck::groupingFault(bytes.data(), bytes.size());
    if (fault.empty())
        return fault;
    return fault + "\nin the system\n" +
           groupingcheck::describeSystem(groupingcheck::decodeSystem(bytes.data(), bytes.size()));
}

TEST(RandomGrouping, SmallSystemsFromRandomBytes) {
    std::mt19937_64 random(2024);
    for (int input = 0; input < 3000; ++input) {
        std::vector<std::uint8_t> bytes(random() % 600);
        for (std::uint8_t& b : bytes)
            b = std::uint8_t(random());
        ASSERT_EQ(faultOf(bytes), "") << "input " << input;
    }
}

// The sort's longest merges, done in two pieces, with and without
// descriptors gone and processes refused on the way.
TEST(RandomGrouping, ManyOpensOfOneFile) {
    for (unsigned kind = 0; kind < 16; ++kind) {
        bool failing = kind >= 8;
        ASSERT_EQ(faultOf(groupingcheck::manyOpensInput(failing, kind)), "") << "kind " << kind;
    }
}

}  // namespace
