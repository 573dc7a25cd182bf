#include "open_files.h"

#include <fcntl.h>

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "kernel_sort.h"
#include "worker_threads.h"

namespace vemo {
namespace linuxhost {
namespace {

const std::size_t NONE = std::size_t(-1);
// A comparison with the parent's descriptor not asked.
const Comparison NOT_ASKED = Comparison(-1);
// A thread is started only for this many comparisons.
const std::size_t PAIRS_PER_THREAD = 1000;
// A process's descriptors found apart from its parent's of the same number,
// one after another, after which its others are not compared so.
const std::size_t TWINS_APART_BEFORE_GIVING_UP = 64;

// An object that one open file description alone has: a socket cannot be
// opened again, an eventfd's id is its description's.
bool ownedByOneDescription(const DescriptorFacts& d) {
    return !byInode(d) && (d.linkKind == LinkKind::Socket || d.hasObjectId);
}

// Without the kernel, a descriptor and its parent's of the same number are
// one description when nothing tells them apart.
bool sameState(const DescriptorFacts& a, const DescriptorFacts& b) {
    return (a.flags & ~unsigned(O_CLOEXEC)) == (b.flags & ~unsigned(O_CLOEXEC)) &&
           a.position == b.position;
}

enum class Access : std::uint8_t { Unknown, Comparable, Refused };

// What placed a descriptor.
enum class Fate : std::uint8_t {
    Joined,   // one description with its parent's of the same number
    Root,     // to be sorted among the object's others
    Gone,     // closed, or its process ended: a description of its own
    Refused,  // its process may not be compared
};

class Grouper {
public:
    Grouper(const SystemFacts& system, DescriptionOrder& order, unsigned threads)
        : system_(system), order_(order), threads_(threads) {
        for (std::size_t p = 0; p < system.processes.size(); ++p) {
            first_.push_back(refs_.size());
            for (std::size_t d = 0; d < system.processes[p].descriptors.size(); ++d) {
                refs_.push_back(DescriptorRef{p, d});
                handles_.push_back(Handle{system.processes[p].task,
                                          system.processes[p].descriptors[d].fd});
            }
        }
        first_.push_back(refs_.size());
        access_.assign(system.processes.size(), Access::Unknown);
        leader_.assign(refs_.size(), NONE);
        fate_.assign(refs_.size(), Fate::Root);
        description_.assign(refs_.size(), NONE);
        withoutKernel_.assign(refs_.size(), false);
        findParents();
    }

    DescriptionGrouping run() {
        findGroups();
        askTwins();
        std::vector<std::vector<std::size_t>> roots(groups_.size());
        for (std::size_t g = 0; g < groups_.size(); ++g) {
            if (size(g) > 1)
                placeInherited(g, &roots[g]);
        }
        std::vector<Comparison> failures(refs_.size(), Comparison::Same);
        std::vector<std::vector<SortedItem>> sorted = sortInKernelOrder(
            roots,
            [this](std::size_t a, std::size_t b) { return ask(a, b); }, threads_, &failures);
        for (std::size_t g = 0; g < groups_.size(); ++g)
            name(g, sorted[g], failures);
        return finish();
    }

private:
    struct Group {
        std::size_t start, end;  // in sorted_
        bool ownedByOne;
    };

    const DescriptorFacts& facts(std::size_t flat) const {
        const DescriptorRef& r = refs_[flat];
        return system_.processes[r.process].descriptors[r.descriptor];
    }
    const DescriptorList& listOf(std::size_t flat) const {
        return system_.processes[refs_[flat].process].descriptors;
    }
    int compare(std::size_t a, std::size_t b) const {
        return compareObjects(listOf(a), facts(a), listOf(b), facts(b));
    }
    std::size_t size(std::size_t g) const { return groups_[g].end - groups_[g].start; }

    Comparison ask(std::size_t a, std::size_t b) {
        return order_.compare(handles_[a].task, handles_[a].fd, handles_[b].task, handles_[b].fd);
    }

    // Whether the kernel compares process p's descriptors, asked once.
    bool comparable(std::size_t p) {
        if (access_[p] == Access::Unknown) {
            std::size_t any = first_[p];
            access_[p] = any < first_[p + 1] && ask(any, any) == Comparison::Refused
                             ? Access::Refused
                             : Access::Comparable;
        }
        return access_[p] == Access::Comparable;
    }

    // Parents before children where they can be, so that a child's
    // descriptor meets its parent's first.
    void findParents() {
        const std::vector<ProcessFacts>& processes = system_.processes;
        std::unordered_map<long, std::size_t> indexOf;
        for (std::size_t p = 0; p < processes.size(); ++p)
            indexOf.emplace(processes[p].pid, p);
        parent_.assign(processes.size(), NONE);
        for (std::size_t p = 0; p < processes.size(); ++p) {
            auto found = indexOf.find(processes[p].ppid);
            if (found != indexOf.end() && found->second != p)
                parent_[p] = found->second;
        }
        // Depth, bounded so that a loop of parents cannot hang it.
        std::vector<std::size_t> depth(processes.size(), 0);
        for (std::size_t p = 0; p < processes.size(); ++p) {
            std::size_t n = 0;
            for (std::size_t q = parent_[p]; q != NONE && n < processes.size(); q = parent_[q])
                ++n;
            depth[p] = n;
        }
        std::vector<std::size_t> order(processes.size());
        for (std::size_t p = 0; p < order.size(); ++p)
            order[p] = p;
        std::sort(order.begin(), order.end(), [&depth](std::size_t a, std::size_t b) {
            return std::make_pair(depth[a], a) < std::make_pair(depth[b], b);
        });
        rank_.assign(processes.size(), 0);
        for (std::size_t r = 0; r < order.size(); ++r)
            rank_[order[r]] = r;
    }

    // Descriptors by object, each object's parents first.
    void findGroups() {
        sorted_.resize(refs_.size());
        for (std::size_t i = 0; i < sorted_.size(); ++i)
            sorted_[i] = i;
        auto byHolder = [this](std::size_t a, std::size_t b) {
            return std::make_pair(rank_[refs_[a].process], a) <
                   std::make_pair(rank_[refs_[b].process], b);
        };
        std::sort(sorted_.begin(), sorted_.end(), [&](std::size_t a, std::size_t b) {
            int c = compare(a, b);
            return c != 0 ? c < 0 : byHolder(a, b);
        });
        for (std::size_t i = 0; i < sorted_.size();) {
            std::size_t j = i + 1;
            while (j < sorted_.size() && compare(sorted_[i], sorted_[j]) == 0)
                ++j;
            groups_.push_back(Group{i, j, ownedByOneDescription(facts(sorted_[i]))});
            i = j;
        }
    }

    // The parent's descriptor of flat's number, when it is of the same
    // object.
    std::size_t twinOf(std::size_t flat) const {
        std::size_t parent = parent_[refs_[flat].process];
        if (parent == NONE)
            return NONE;
        const DescriptorList& held = system_.processes[parent].descriptors;
        int fd = facts(flat).fd;
        auto at = std::lower_bound(held.begin(), held.end(), fd,
                                   [](const DescriptorFacts& f, int n) { return f.fd < n; });
        if (at == held.end() || at->fd != fd ||
            compareObjects(held, *at, listOf(flat), facts(flat)) != 0)
            return NONE;
        return first_[parent] + std::size_t(at - held.begin());
    }

    // Most descriptors of a busy system were inherited: their comparisons
    // with the parent's are asked first, on several threads at once.
    void askTwins() {
        twin_.assign(refs_.size(), NONE);
        twinAnswer_.assign(refs_.size(), NOT_ASKED);
        std::vector<std::size_t> asked;
        for (std::size_t g = 0; g < groups_.size(); ++g) {
            if (size(g) < 2)
                continue;
            for (std::size_t i = groups_[g].start; i < groups_[g].end; ++i) {
                std::size_t d = sorted_[i];
                twin_[d] = twinOf(d);
                if (twin_[d] != NONE)
                    asked.push_back(d);
            }
        }
        // Each thread asks about a stretch of processes of its own, so that
        // threads do not wait on each other in the kernel; stretches begin
        // with a process, so that what is asked does not depend on the
        // number of threads. A process whose descriptors keep differing
        // from its parent's closed what it inherited and opened the same
        // again: the rest of its own are left to the sort, which asks about
        // them anyway.
        std::sort(asked.begin(), asked.end());
        std::size_t shares = std::min<std::size_t>(threads_, asked.size() / PAIRS_PER_THREAD + 1);
        std::vector<std::size_t> shareStart;
        for (std::size_t share = 0; share <= shares; ++share) {
            std::size_t k = std::max(share * asked.size() / shares,
                                     shareStart.empty() ? 0 : shareStart.back());
            while (k > 0 && k < asked.size() &&
                   refs_[asked[k]].process == refs_[asked[k - 1]].process)
                ++k;
            shareStart.push_back(k);
        }
        forEachShare(shares, [&](std::size_t share) {
            std::size_t process = NONE, apart = 0;
            for (std::size_t k = shareStart[share]; k < shareStart[share + 1]; ++k) {
                std::size_t d = asked[k];
                if (refs_[d].process != process) {
                    process = refs_[d].process;
                    apart = 0;
                }
                if (apart == TWINS_APART_BEFORE_GIVING_UP)
                    continue;
                Comparison c = ask(d, twin_[d]);
                twinAnswer_[d] = c;
                apart = c == Comparison::Before || c == Comparison::After ? apart + 1 : 0;
            }
        });
        for (std::size_t d : asked) {
            Comparison c = twinAnswer_[d];
            if (c == Comparison::Before || c == Comparison::Same || c == Comparison::After)
                access_[refs_[d].process] = access_[refs_[twin_[d]].process] = Access::Comparable;
        }
    }

    // Joins each descriptor of group g to its parent's where they are one
    // description; the rest are its roots, to be sorted unless the kernel
    // may not compare them.
    void placeInherited(std::size_t g, std::vector<std::size_t>* roots) {
        std::vector<std::size_t> candidates;
        for (std::size_t i = groups_[g].start; i < groups_[g].end; ++i) {
            std::size_t d = sorted_[i];
            std::size_t twin = twin_[d];
            leader_[d] = d;
            fate_[d] = Fate::Root;
            // A parent met later (parents that loop, through a reused pid)
            // is no twin.
            if (twin != NONE && leader_[twin] == NONE)
                twin = NONE;
            if (twin == NONE) {
                candidates.push_back(d);
                continue;
            }
            switch (twinAnswer_[d]) {
            case Comparison::Same:
                leader_[d] = leader_[twin];
                fate_[d] = Fate::Joined;
                break;
            case Comparison::Gone:
                if (ask(d, d) == Comparison::Gone)
                    fate_[d] = Fate::Gone;
                break;
            case Comparison::Refused:
                if (!comparable(refs_[d].process) || !comparable(refs_[twin].process)) {
                    withoutKernel_[d] = true;
                    if (sameState(facts(d), facts(twin))) {
                        leader_[d] = leader_[twin];
                        fate_[d] = Fate::Joined;
                    }
                }
                break;
            default: break;
            }
            if (fate_[d] == Fate::Root)
                candidates.push_back(d);
        }
        if (candidates.size() < 2) {
            roots->assign(candidates.begin(), candidates.end());
            return;
        }
        for (std::size_t d : candidates) {
            if (comparable(refs_[d].process)) {
                roots->push_back(d);
            } else {
                fate_[d] = Fate::Refused;
                withoutKernel_[d] = true;
            }
        }
        // Flags and position do not decide, but descriptors alike in them
        // are most likely one: they meet early.
        std::sort(roots->begin(), roots->end(), [this](std::size_t a, std::size_t b) {
            const DescriptorFacts& fa = facts(a);
            const DescriptorFacts& fb = facts(b);
            return std::make_tuple(fa.flags & ~unsigned(O_CLOEXEC), fa.position,
                                   rank_[refs_[a].process], a) <
                   std::make_tuple(fb.flags & ~unsigned(O_CLOEXEC), fb.position,
                                   rank_[refs_[b].process], b);
        });
    }

    std::size_t newDescription() { return descriptionCount_++; }

    // Numbers the descriptions of group g: one per run of the same among
    // its sorted roots, one for each descriptor that was gone, and for
    // those the kernel would not compare, one each, or the one of their
    // object where one description alone has it.
    void name(std::size_t g, const std::vector<SortedItem>& sorted,
              const std::vector<Comparison>& failures) {
        const Group& group = groups_[g];
        if (size(g) == 1) {
            description_[sorted_[group.start]] = newDescription();
            return;
        }
        std::size_t shared = NONE;
        for (const SortedItem& item : sorted) {
            if (!item.sameAsPrevious || shared == NONE)
                shared = newDescription();
            description_[item.id] = shared;
        }
        std::size_t owned = group.ownedByOne && !sorted.empty() ? description_[sorted[0].id] : NONE;
        for (std::size_t i = group.start; i < group.end; ++i) {
            std::size_t d = sorted_[i];
            if (fate_[d] == Fate::Root && failures[d] != Comparison::Same)
                fate_[d] = failures[d] == Comparison::Refused ? Fate::Refused : Fate::Gone;
            if (fate_[d] == Fate::Refused) {
                withoutKernel_[d] = true;
                if (!group.ownedByOne) {
                    description_[d] = newDescription();
                } else {
                    if (owned == NONE)
                        owned = newDescription();
                    description_[d] = owned;
                }
            } else if (fate_[d] == Fate::Gone) {
                description_[d] = newDescription();
            }
        }
        // A lone root was not sorted.
        for (std::size_t i = group.start; i < group.end; ++i) {
            std::size_t d = sorted_[i];
            if (fate_[d] == Fate::Root && description_[d] == NONE)
                description_[d] = newDescription();
        }
        for (std::size_t i = group.start; i < group.end; ++i) {
            std::size_t d = sorted_[i];
            if (fate_[d] == Fate::Joined)
                description_[d] = description_[leader_[d]];
        }
    }

    DescriptionGrouping finish() {
        std::vector<std::uint32_t> labels(refs_.size());
        unsigned withoutKernel = 0;
        for (std::size_t d = 0; d < refs_.size(); ++d) {
            labels[d] = std::uint32_t(description_[d]);
            if (withoutKernel_[d])
                ++withoutKernel;
        }
        DescriptionGrouping grouping = numberedByFirstHolder(std::move(labels), descriptionCount_);
        grouping.placedWithoutKernel = withoutKernel;
        return grouping;
    }

    const SystemFacts& system_;
    DescriptionOrder& order_;
    unsigned threads_;
    // What the kernel is asked about a descriptor, kept together: the
    // sort asks about descriptors all over the system.
    struct Handle {
        long task;
        int fd;
    };
    std::vector<DescriptorRef> refs_;         // by flat index: process order, then fd order
    std::vector<Handle> handles_;             // by flat index
    std::vector<std::size_t> first_;          // flat index of each process's first
    std::vector<Access> access_;              // by process
    std::vector<std::size_t> parent_;         // by process
    std::vector<std::size_t> rank_;           // by process
    std::vector<std::size_t> sorted_;         // flat indices by object, then holder
    std::vector<Group> groups_;
    // By flat index:
    std::vector<std::size_t> twin_;
    std::vector<Comparison> twinAnswer_;
    std::vector<std::size_t> leader_;
    std::vector<Fate> fate_;
    std::vector<std::size_t> description_;
    std::vector<bool> withoutKernel_;
    std::size_t descriptionCount_ = 0;
};

}  // namespace

DescriptionGrouping groupDescriptions(const SystemFacts& system, DescriptionOrder& order,
                                      unsigned threads) {
    return Grouper(system, order, threads).run();
}

}  // namespace linuxhost
}  // namespace vemo
