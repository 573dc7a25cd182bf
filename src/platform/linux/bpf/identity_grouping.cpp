#include "identity_grouping.h"

#include <algorithm>
#include <utility>

#include "worker_threads.h"

namespace vemo {
namespace linuxhost {

namespace {

// A thread is started only for this many checks.
const std::size_t CHECKS_PER_THREAD = 2000;

}  // namespace

DescriptionGrouping groupByIdentity(const SystemFacts& system, DescriptionOrder& check,
                                    unsigned threads) {
    // Every descriptor of the machine by its flat index (process order,
    // then fd order): its process, and where that process's begin. Kept
    // to 32 bits a descriptor, as there may be millions.
    std::vector<std::uint32_t> first;
    std::vector<std::uint32_t> processOf;
    std::size_t count = 0;
    for (const ProcessFacts& p : system.processes)
        count += p.descriptors.size();
    first.reserve(system.processes.size());
    processOf.reserve(count);
    for (std::size_t p = 0; p < system.processes.size(); ++p) {
        first.push_back(std::uint32_t(processOf.size()));
        processOf.insert(processOf.end(), system.processes[p].descriptors.size(), std::uint32_t(p));
    }
    auto process = [&](std::uint32_t flat) -> const ProcessFacts& {
        return system.processes[processOf[flat]];
    };
    auto facts = [&](std::uint32_t flat) -> const DescriptorFacts& {
        return process(flat).descriptors[flat - first[processOf[flat]]];
    };
    auto compare = [&](std::uint32_t a, std::uint32_t b) {
        return compareObjects(process(a).descriptors, facts(a), process(b).descriptors, facts(b));
    };
    auto ask = [&](std::uint32_t a, std::uint32_t b) {
        return check.compare(process(a).task, facts(a).fd, process(b).task, facts(b).fd);
    };

    // By identity first, a number: the object decides only between
    // descriptors of one identity, and most runs are of one object.
    // The identity beside each descriptor, 16 bytes: a sort of a million
    // reads the facts only where identities tie, in walk order then.
    struct Key {
        std::uint64_t description;
        std::uint32_t flat;
    };
    std::vector<Key> keys(count);
    for (std::uint32_t i = 0; i < keys.size(); ++i)
        keys[i] = Key{facts(i).walk.description, i};
    std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
        if (a.description != b.description)
            return a.description < b.description;
        const std::uint64_t x = facts(a.flat).walk.walkOrder, y = facts(b.flat).walk.walkOrder;
        return x != y ? x < y : a.flat < b.flat;
    });
    auto sameObject = [&](const Key& a, const Key& b) {
        const DescriptorFacts& x = facts(a.flat);
        const DescriptorFacts& y = facts(b.flat);
        if (byInode(x) != byInode(y))
            return false;
        if (byInode(x))
            return x.object.device == y.object.device && x.object.inode == y.object.inode;
        return compare(a.flat, b.flat) == 0;
    };
    std::vector<std::uint32_t> sorted(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i)
        sorted[i] = keys[i].flat;
    // Groups as runs of sorted, each in walk order: by identity first, a
    // number; the object decides only between descriptors of one identity,
    // and most runs are of one object.
    std::vector<std::uint32_t> starts;
    for (std::size_t i = 0; i < sorted.size();) {
        std::size_t j = i + 1;
        bool oneObject = true;
        while (j < sorted.size() && keys[j].description == keys[i].description) {
            oneObject = oneObject && sameObject(keys[i], keys[j]);
            ++j;
        }
        starts.push_back(std::uint32_t(i));
        if (!oneObject) {
            std::stable_sort(sorted.begin() + std::ptrdiff_t(i), sorted.begin() + std::ptrdiff_t(j),
                             [&](std::uint32_t a, std::uint32_t b) {
                                 return compare(a, b) < 0;
                             });
            for (std::size_t k = i + 1; k < j; ++k) {
                if (compare(sorted[k - 1], sorted[k]) != 0)
                    starts.push_back(std::uint32_t(k));
            }
        }
        i = j;
    }
    starts.push_back(std::uint32_t(sorted.size()));
    // What decided is not needed past the runs: let go of before the
    // descriptions are made.
    std::vector<Key>().swap(keys);
    std::vector<std::size_t> suspects;
    for (std::size_t g = 0; g + 1 < starts.size(); ++g) {
        if (starts[g + 1] - starts[g] > 1)
            suspects.push_back(g);
    }

    // groupOf[flat]: the group of each descriptor; a holder split off its
    // group gets a group of its own past the runs.
    std::vector<std::uint32_t> groupOf(count);
    for (std::size_t g = 0; g + 1 < starts.size(); ++g) {
        for (std::size_t i = starts[g]; i < starts[g + 1]; ++i)
            groupOf[sorted[i]] = std::uint32_t(g);
    }
    std::vector<std::vector<bool>> apart(suspects.size());
    std::size_t shares =
        std::min<std::size_t>(threads ? threads : 1, suspects.size() / CHECKS_PER_THREAD + 1);
    forEachShare(shares, [&](std::size_t share) {
        for (std::size_t k = share * suspects.size() / shares;
             k < (share + 1) * suspects.size() / shares; ++k) {
            std::size_t begin = starts[suspects[k]], end = starts[suspects[k] + 1];
            Comparison c = ask(sorted[begin], sorted[end - 1]);
            if (c == Comparison::Same || c == Comparison::Refused)
                continue;
            // The last holder still open speaks for the group: those the
            // same as it stay, the rest are apart. With none open there is
            // nothing to tell them apart by.
            std::size_t anchor = end;
            while (anchor > begin && ask(sorted[anchor - 1], sorted[anchor - 1]) != Comparison::Same)
                --anchor;
            if (anchor == begin)
                continue;
            --anchor;
            apart[k].assign(end - begin, false);
            for (std::size_t i = begin; i < end; ++i) {
                if (i != anchor)
                    apart[k][i - begin] = ask(sorted[i], sorted[anchor]) != Comparison::Same;
            }
        }
    });
    std::size_t groups = starts.size() - 1;
    for (std::size_t k = 0; k < suspects.size(); ++k) {
        for (std::size_t j = 0; j < apart[k].size(); ++j) {
            if (apart[k][j])
                groupOf[sorted[starts[suspects[k]] + j]] = std::uint32_t(groups++);
        }
    }
    std::vector<std::uint32_t>().swap(sorted);
    std::vector<std::uint32_t>().swap(starts);
    std::vector<std::uint32_t>().swap(processOf);
    return numberedByFirstHolder(std::move(groupOf), groups);
}

}  // namespace linuxhost
}  // namespace vemo
