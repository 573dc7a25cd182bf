#include "identity_grouping.h"

#include <algorithm>

#include "worker_threads.h"

namespace vemo {
namespace linuxhost {

namespace {

const std::size_t NO_GROUP = std::size_t(-1);
// A thread is started only for this many checks.
const std::size_t CHECKS_PER_THREAD = 2000;

}  // namespace

DescriptionGrouping groupByIdentity(const SystemFacts& system, DescriptionOrder& check,
                                    unsigned threads) {
    std::vector<DescriptorRef> refs;
    std::size_t count = 0;
    for (const ProcessFacts& p : system.processes)
        count += p.descriptors.size();
    refs.reserve(count);
    for (std::size_t p = 0; p < system.processes.size(); ++p) {
        for (std::size_t d = 0; d < system.processes[p].descriptors.size(); ++d)
            refs.push_back(DescriptorRef{p, d});
    }
    auto facts = [&](std::size_t flat) -> const DescriptorFacts& {
        return system.processes[refs[flat].process].descriptors[refs[flat].descriptor];
    };
    auto ask = [&](std::size_t a, std::size_t b) {
        return check.compare(system.processes[refs[a].process].task, facts(a).fd,
                             system.processes[refs[b].process].task, facts(b).fd);
    };

    // By identity first, a number: the object decides only between
    // descriptors of one identity, and most runs are of one object.
    // What decides, kept together: sorting and scanning touch no string
    // but the link texts of objects without a path.
    struct Key {
        std::uint64_t description;
        std::uint64_t walkOrder;
        std::size_t flat;
        bool byInode;
        std::uint64_t device, inode;
    };
    std::vector<Key> keys(refs.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const DescriptorFacts& d = facts(i);
        keys[i] = Key{d.description, d.walkOrder, i, byInode(d), d.object.device, d.object.inode};
    }
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        return a.description != b.description ? a.description < b.description
                                               : a.walkOrder < b.walkOrder;
    });
    auto sameObject = [&](const Key& a, const Key& b) {
        if (a.byInode != b.byInode)
            return false;
        if (a.byInode)
            return a.device == b.device && a.inode == b.inode;
        return compareObjects(facts(a.flat), facts(b.flat)) == 0;
    };
    std::vector<std::size_t> sorted(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i)
        sorted[i] = keys[i].flat;
    // Groups as runs of sorted, each in walk order: by identity first, a
    // number; the object decides only between descriptors of one identity,
    // and most runs are of one object.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < sorted.size();) {
        std::size_t j = i + 1;
        bool oneObject = true;
        while (j < sorted.size() && keys[j].description == keys[i].description) {
            oneObject = oneObject && sameObject(keys[i], keys[j]);
            ++j;
        }
        starts.push_back(i);
        if (!oneObject) {
            std::stable_sort(sorted.begin() + std::ptrdiff_t(i), sorted.begin() + std::ptrdiff_t(j),
                             [&](std::size_t a, std::size_t b) {
                                 return compareObjects(facts(a), facts(b)) < 0;
                             });
            for (std::size_t k = i + 1; k < j; ++k) {
                if (compareObjects(facts(sorted[k - 1]), facts(sorted[k])) != 0)
                    starts.push_back(k);
            }
        }
        i = j;
    }
    starts.push_back(sorted.size());
    // What decided is not needed past the runs: let go of before the
    // descriptions are made.
    std::vector<Key>().swap(keys);
    std::vector<std::size_t> suspects;
    for (std::size_t g = 0; g + 1 < starts.size(); ++g) {
        if (starts[g + 1] - starts[g] > 1)
            suspects.push_back(g);
    }

    // group[i]: the group of sorted[i]; a holder split off its group gets a
    // group of its own past the runs.
    std::vector<std::size_t> group(sorted.size(), NO_GROUP);
    for (std::size_t g = 0; g + 1 < starts.size(); ++g) {
        for (std::size_t i = starts[g]; i < starts[g + 1]; ++i)
            group[i] = g;
    }
    std::vector<std::vector<bool>> apart(suspects.size());
    std::size_t shares =
        std::min<std::size_t>(threads ? threads : 1, suspects.size() / CHECKS_PER_THREAD + 1);
    forEachShare(shares, [&](std::size_t share) {
        for (std::size_t k = share * suspects.size() / shares;
             k < (share + 1) * suspects.size() / shares; ++k) {
            std::size_t first = starts[suspects[k]], end = starts[suspects[k] + 1];
            Comparison c = ask(sorted[first], sorted[end - 1]);
            if (c == Comparison::Same || c == Comparison::Refused)
                continue;
            // The last holder still open speaks for the group: those the
            // same as it stay, the rest are apart. With none open there is
            // nothing to tell them apart by.
            std::size_t anchor = end;
            while (anchor > first && ask(sorted[anchor - 1], sorted[anchor - 1]) != Comparison::Same)
                --anchor;
            if (anchor == first)
                continue;
            --anchor;
            apart[k].assign(end - first, false);
            for (std::size_t i = first; i < end; ++i) {
                if (i != anchor)
                    apart[k][i - first] = ask(sorted[i], sorted[anchor]) != Comparison::Same;
            }
        }
    });
    std::size_t groups = starts.size() - 1;
    for (std::size_t k = 0; k < suspects.size(); ++k) {
        for (std::size_t j = 0; j < apart[k].size(); ++j) {
            if (apart[k][j])
                group[starts[suspects[k]] + j] = groups++;
        }
    }

    DescriptionGrouping grouping;
    std::vector<Description>& descriptions = grouping.descriptions;
    descriptions.resize(groups);
    std::vector<std::size_t> groupOf(refs.size());
    for (std::size_t i = 0; i < sorted.size(); ++i)
        groupOf[sorted[i]] = group[i];
    // In flat order, which is process order, then fd order.
    for (std::size_t d = 0; d < refs.size(); ++d)
        descriptions[groupOf[d]].holders.push_back(refs[d]);
    orderByFirstHolder(&descriptions);
    return grouping;
}

}  // namespace linuxhost
}  // namespace vemo
