// -d LIST: which holdings an answer keeps, by descriptor number and by the
// ways a process holds a file besides descriptors. LIST is comma-separated:
// numbers, ranges (3-9) and the words cwd, rtd, txt and mem; every item
// begins with ^ (the list says what to leave out) or none does (what to
// keep).
#ifndef VEMO_DESCRIPTOR_FILTER_H
#define VEMO_DESCRIPTOR_FILTER_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "snapshot_model.h"

namespace vemo {

struct DescriptorFilter {
    bool active = false;   // false: every holding is kept
    bool exclude = false;  // the items say what to leave out
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;  // first, last
    std::uint8_t ways = 0;  // bit k for HoldingKind k

    // A descriptor number; NONE for a mapping listed without one, which
    // counts as mem.
    bool keepsDescriptor(std::uint32_t fd) const;
    bool keepsWay(HoldingKind kind) const;
};

// Adds the items of list to *filter (-d may be given more than once); an
// empty string, or else why list cannot be read, to follow the quoted list
// in a message.
std::string readDescriptorList(const std::string& list, DescriptorFilter* filter);

}  // namespace vemo

#endif
