// The input as a small system of processes and descriptors, with the
// description each descriptor has and what the kernel refuses or has lost:
// the grouping on one thread and on three must be the literal grouping, or
// where the kernel failed, keep what holds without it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "grouping_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string fault = groupingcheck::groupingFault(data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "grouping fuzzer: %s\n%s", fault.c_str(),
                     groupingcheck::describeSystem(groupingcheck::decodeSystem(data, size)).c_str());
        std::abort();
    }
    return 0;
}
