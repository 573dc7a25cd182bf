// The grouping of descriptors into open file descriptions on systems
// decoded from bytes, checked against the literal grouping: what the
// grouping fuzzer and the randomized test share. Any bytes make a system
// of at most a few hundred descriptors, or, as a rare option, one of a few
// where one file is opened over eight thousand times, so that the sort's
// longest merges are reached.
#ifndef VEMO_TEST_GROUPING_CHECK_H
#define VEMO_TEST_GROUPING_CHECK_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "literal_grouping.h"
#include "linux_facts.h"
#include "question_scope.h"

namespace groupingcheck {

// A system and what the kernel says of its descriptors.
struct DecodedSystem {
    vemo::linuxhost::SystemFacts system;
    reference::DescriptionTable table;    // every descriptor's description, by (task, fd)
    std::set<long> refused;               // tasks the kernel does not compare
    std::set<std::pair<long, int>> gone;  // (task, fd) closed before they are compared
};

DecodedSystem decodeSystem(const std::uint8_t* data, std::size_t size);

// Bytes that decode to the many opens of one file: kind picks one of a
// few systems, failing whether some of its descriptors are gone and some
// of its processes refused.
std::vector<std::uint8_t> manyOpensInput(bool failing, unsigned kind);

// The system, a line per process and descriptor, for a fault's report.
std::string describeSystem(const DecodedSystem& decoded);

// What is wrong with the grouping of the system data decodes to, on one
// thread and on three; empty when nothing is. Without failures it must be
// the literal grouping; with them, what holds where the kernel refuses.
// And the descriptors a question about some of its objects keeps must be
// grouped as all of them are.
std::string groupingFault(const std::uint8_t* data, std::size_t size);

// The scope of a question about some of the objects decoded systems hold,
// or the filesystem of some, as seed picks them.
vemo::QuestionScope scopeFrom(std::uint8_t seed);

// What is wrong with the grouping of the descriptors of system that a
// question of scope keeps: it must be the grouping of them all (whole, by
// group) cut down to those kept; empty when nothing is.
std::string narrowingFault(
    const vemo::linuxhost::SystemFacts& system, const vemo::QuestionScope& scope,
    const reference::HolderLists& whole,
    const std::function<reference::HolderLists(const vemo::linuxhost::SystemFacts&)>& group);

}  // namespace groupingcheck

#endif
