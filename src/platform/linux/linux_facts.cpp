/*
 * Sorts the link texts of descriptors into kinds, packs descriptors into lists and orders the
 * objects behind them. A list keeps its records in one vector and their texts end to end in
 * another, tied by offset and length. The kind that add works out from the text later helps decide
 * whether compareObjects goes by device and inode or by text. leaveOutLast relies on texts lying
 * in the order of their records, so it belongs before sortByFd.
 */
#include "linux_facts.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <tuple>

namespace vemo {
namespace linuxhost {

const char PATH_TOO_LONG[] = "(path too long)";
const char PATH_UNREADABLE[] = "(path unreadable)";

LinkKind linkKind(std::string_view link) {
    auto startsWith = [link](std::string_view prefix) {
        return link.substr(0, prefix.size()) == prefix;
    };
    if (!link.empty() && link[0] == '/')
        return LinkKind::Path;
    if (startsWith("pipe:["))
        return LinkKind::Pipe;
    if (startsWith("socket:["))
        return LinkKind::Socket;
    if (startsWith("anon_inode:"))
        return LinkKind::AnonInode;
    return LinkKind::Other;
}

std::uint64_t socketInode(std::string_view link) {
    if (linkKind(link) != LinkKind::Socket)
        return 0;
    std::uint64_t inode = 0;
    // Index 8 is just past "socket:[", and the first character that is no digit ends the number:
    // "socket:[42]" gives 42.
    for (std::size_t i = 8; i < link.size() && link[i] >= '0' && link[i] <= '9'; ++i) {
        std::uint64_t digit = std::uint64_t(link[i] - '0');
        // A number too large gives the maximum instead of wrapping round to another socket's
        // inode. After 1844674407370955161 a further 5 just fits, a 6 does not.
        if (inode > (~std::uint64_t(0) - digit) / 10)
            return ~std::uint64_t(0);
        inode = inode * 10 + digit;
    }
    return inode;
}

DescriptorFacts& DescriptorList::add(const DescriptorFacts& d, std::string_view link) {
    // No path the kernel gives is this long; the text is the kernel's own
    // otherwise.
    if (link.size() > 0xFFFF)
        link = PATH_TOO_LONG;
    // A quarter more at a time, not twice: a million descriptors may be
    // held at once, and a walk does not say how many a table has.
    if (facts_.size() == facts_.capacity())
        facts_.reserve(facts_.size() + facts_.size() / 4 + 16);
    if (links_.size() + link.size() > links_.capacity())
        links_.reserve(links_.size() + links_.size() / 4 + link.size() + 1024);
    facts_.push_back(d);
    DescriptorFacts& added = facts_.back();
    // An offset, unlike a pointer, stays valid when links_ moves to grow.
    added.linkStart = links_.size();
    added.linkLength = std::uint16_t(link.size());
    added.linkKind = linkKind(link);
    links_.insert(links_.end(), link.begin(), link.end());
    return added;
}

void DescriptorList::append(const DescriptorList& other) {
    const std::uint64_t base = links_.size();
    links_.insert(links_.end(), other.links_.begin(), other.links_.end());
    const std::size_t from = facts_.size();
    facts_.insert(facts_.end(), other.facts_.begin(), other.facts_.end());
    // The copied offsets count from the start of other's text: with 100 characters already here,
    // 20 becomes 120.
    for (std::size_t i = from; i < facts_.size(); ++i)
        facts_[i].linkStart += base;
    leftOut_ += other.leftOut_;
}

void DescriptorList::leaveOutLast() {
    // Cuts everything from the last record's text on, so the list must not be empty and that text
    // must be the last one stored.
    links_.resize(facts_.back().linkStart);
    facts_.pop_back();
    ++leftOut_;
}

void DescriptorList::sortByFd() {
    std::sort(facts_.begin(), facts_.end(),
              [](const DescriptorFacts& a, const DescriptorFacts& b) { return a.fd < b.fd; });
}

void DescriptorList::shrinkToFit() {
    facts_.shrink_to_fit();
    links_.shrink_to_fit();
}

// The order of objects: what cannot change while the snapshot is taken.
int compareObjects(const DescriptorList& la, const DescriptorFacts& a, const DescriptorList& lb,
                   const DescriptorFacts& b) {
    bool inodeA = byInode(a), inodeB = byInode(b);
    if (inodeA != inodeB)
        return inodeA ? -1 : 1;
    if (inodeA) {
        auto ka = std::make_tuple(a.object.device, a.object.inode);
        auto kb = std::make_tuple(b.object.device, b.object.inode);
        return ka < kb ? -1 : kb < ka ? 1 : 0;
    }
    int c = la.linkOf(a).compare(lb.linkOf(b));
    if (c != 0)
        return c < 0 ? -1 : 1;
    // The same text can stand for different objects, which their ids then tell apart. Those with
    // an id come first; two without compare equal.
    auto ka = std::make_tuple(!a.hasObjectId, a.hasObjectId ? a.fdinfo.objectId : 0);
    auto kb = std::make_tuple(!b.hasObjectId, b.hasObjectId ? b.fdinfo.objectId : 0);
    return ka < kb ? -1 : kb < ka ? 1 : 0;
}

}  // namespace linuxhost
}  // namespace vemo
