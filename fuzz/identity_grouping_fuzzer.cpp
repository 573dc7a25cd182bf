// The input as a walk of a small system: identities masked with a key,
// some descriptions freed during the walk with their address taken again,
// and a kernel that compares, or refuses to. The grouping by identity on
// one thread and on three must be the literal grouping, keep apart what
// shares only an address, or, refused, keep the identities.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "identity_grouping_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string fault = identitycheck::identityGroupingFault(data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "identity grouping fuzzer: %s\n%s", fault.c_str(),
                     identitycheck::describeWalk(identitycheck::decodeWalk(data, size)).c_str());
        std::abort();
    }
    return 0;
}
