/*
 * Turns the text of -d into ranges and way bits, then answers for one holding at a time whether it
 * stays. One direction, keep or leave out, holds for the whole filter and flips the lookup's
 * result. Until an item is read, everything is kept.
 */
#include "descriptor_filter.h"

#include <cstdlib>

namespace vemo {

namespace {

// A descriptor number in decimal digits, at most 32 bits.
bool readNumber(const std::string& text, std::uint32_t* value) {
    // At most ten digits cannot overflow strtoull's 64 bits, and the digit test shuts out the
    // signs and blanks it would accept.
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    unsigned long long number = std::strtoull(text.c_str(), nullptr, 10);
    if (number >= NONE)
        return false;
    *value = std::uint32_t(number);
    return true;
}

}  // namespace

bool DescriptorFilter::keepsDescriptor(std::uint32_t fd) const {
    if (!active)
        return true;
    bool listed = false;
    if (fd == NONE) {
        // No range read from a list reaches NONE, which readNumber refuses, so the mem bit
        // decides.
        listed = (ways & (1u << unsigned(HoldingKind::Mem))) != 0;
    } else {
        for (const auto& range : ranges)
            listed = listed || (fd >= range.first && fd <= range.second);
    }
    return listed != exclude;
}

bool DescriptorFilter::keepsWay(HoldingKind kind) const {
    if (!active)
        return true;
    return ((ways & (1u << unsigned(kind))) != 0) != exclude;
}

std::string readDescriptorList(const std::string& list, DescriptorFilter* filter) {
    // Must stand in the order of HoldingKind, since a word's index becomes its bit in ways.
    static const char* const WORDS[] = {"cwd", "rtd", "txt", "mem"};
    std::string::size_type at = 0;
    do {
        std::string::size_type comma = list.find(',', at);
        if (comma == std::string::npos)
            comma = list.size();
        std::string item = list.substr(at, comma - at);
        // After the last item this is past size(), which ends the loop; after a trailing comma it
        // equals size(), so an empty item is read and refused.
        at = comma + 1;
        const bool exclude = !item.empty() && item[0] == '^';
        if (exclude)
            item.erase(0, 1);
        // active may come from an earlier item or an earlier call, so repeated lists must agree
        // too.
        if (filter->active && exclude != filter->exclude)
            return "mixes items to keep with items (^) to leave out";
        filter->active = true;
        filter->exclude = exclude;
        bool word = false;
        for (unsigned k = 0; k < unsigned(HoldingKind::Count); ++k) {
            if (item == WORDS[k]) {
                filter->ways = std::uint8_t(filter->ways | (1u << k));
                word = true;
            }
        }
        if (word)
            continue;
        std::string::size_type dash = item.find('-');
        std::uint32_t first = 0, last = 0;
        if (dash == std::string::npos ? !readNumber(item, &first)
                                      : !readNumber(item.substr(0, dash), &first) ||
                                            !readNumber(item.substr(dash + 1), &last))
            return "is not a list of descriptors: numbers, ranges (3-9), cwd, rtd, txt, mem";
        if (dash == std::string::npos)
            last = first;
        if (last < first)
            return "has a range that ends before it begins";
        filter->ranges.emplace_back(first, last);
    } while (at <= list.size());
    return "";
}

}  // namespace vemo
