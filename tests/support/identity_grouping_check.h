// The grouping of descriptors by the identity the kernel's walk gave their
// open file descriptions, on systems decoded from bytes and checked against
// the literal grouping: what the identity fuzzer and the randomized test
// share.
//
// The input's first byte picks the walk, the next eight the key that masks
// the identities, the next two which descriptions are freed during the
// walk; the rest is the system, as groupingcheck::decodeSystem reads it.
#ifndef VEMO_TEST_IDENTITY_GROUPING_CHECK_H
#define VEMO_TEST_IDENTITY_GROUPING_CHECK_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "grouping_check.h"

namespace identitycheck {

enum class Walk : std::uint8_t {
    // Every identity names one description, and the kernel compares all.
    Clean,
    // Some descriptions are closed before others of the walk are opened at
    // their address: they share its identity, and kcmp says they are gone.
    AddressReuse,
    // As AddressReuse, but the kernel refuses every comparison.
    Refused,
};
const std::size_t HEADER_BYTES = 11;

struct DecodedWalk {
    Walk walk = Walk::Clean;
    groupingcheck::DecodedSystem decoded;  // identities and walk order set
    // What the identities tell apart, by (task, fd): the description, or
    // for one freed during the walk, the description that took its address.
    reference::DescriptionTable identityOf;
    std::size_t freedSameObject = 0;  // freed descriptions whose address
    std::size_t freedOtherObject = 0;  // went to one of that object, or another
};

DecodedWalk decodeWalk(const std::uint8_t* data, std::size_t size);

// The input of a walk over a system: the header, then systemBytes.
std::vector<std::uint8_t> walkInput(Walk walk, std::uint64_t key, std::uint16_t reuse,
                                    const std::vector<std::uint8_t>& systemBytes);

// The walk, a line per process and descriptor, for a fault's report.
std::string describeWalk(const DecodedWalk& walk);

// What is wrong with groupByIdentity on the walk data decodes to, on one
// thread and on three; empty when nothing is.
std::string identityGroupingFault(const std::uint8_t* data, std::size_t size);

}  // namespace identitycheck

#endif
