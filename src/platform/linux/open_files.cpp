#include "open_files.h"

#include <fcntl.h>
#include <linux/kcmp.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>
#include <tuple>
#include <unordered_map>

#include "worker_threads.h"

namespace vemo {
namespace linuxhost {

Comparison KernelDescriptionOrder::compare(long pidA, int fdA, long pidB, int fdB) {
    long rc = syscall(SYS_kcmp, pid_t(pidA), pid_t(pidB), KCMP_FILE,
                      static_cast<unsigned long>(fdA), static_cast<unsigned long>(fdB));
    switch (rc) {
    case 0: return Comparison::Same;
    case 1: return Comparison::Before;
    case 2: return Comparison::After;
    default: return errno == ESRCH || errno == EBADF ? Comparison::Gone : Comparison::Refused;
    }
}

namespace {

const std::size_t NONE = std::size_t(-1);
// A comparison with the parent's descriptor not asked in advance.
const Comparison NOT_ASKED = Comparison(-1);
// A thread is started only for this many comparisons.
const std::size_t PAIRS_PER_THREAD = 1000;

// Objects with a path are one file by device and inode (hard links too);
// the others by their link text, since anonymous objects share an inode.
bool byInode(const DescriptorFacts& d) {
    return d.object.known && !d.link.empty() && d.link[0] == '/';
}

// What two descriptors of one description always agree on.
int compareCandidates(const DescriptorFacts& a, const DescriptorFacts& b) {
    auto key = [](const DescriptorFacts& d) {
        return std::make_tuple(!byInode(d), d.object.device, d.object.inode,
                               d.flags & ~unsigned(O_CLOEXEC), d.position);
    };
    auto ka = key(a), kb = key(b);
    if (ka != kb)
        return ka < kb ? -1 : 1;
    if (byInode(a))
        return 0;
    return a.link.compare(b.link);
}

enum class Access { Unknown, Comparable, Refused };

class Grouper {
public:
    Grouper(const SystemFacts& system, DescriptionOrder& order)
        : system_(system), order_(order), access_(system.processes.size(), Access::Unknown),
          byFallback_(system.processes.size(), false) {
        first_.reserve(system.processes.size() + 1);
        std::size_t n = 0;
        for (const ProcessFacts& p : system.processes) {
            first_.push_back(n);
            n += p.descriptors.size();
        }
        first_.push_back(n);
        descriptionOf_.assign(n, NONE);
        gone_.assign(n, false);
        findParents();
    }

    DescriptionGrouping run(unsigned threads) {
        askTwins(threads);
        std::vector<DescriptorRef> refs;
        refs.reserve(first_.back());
        for (std::size_t p = 0; p < system_.processes.size(); ++p) {
            for (std::size_t d = 0; d < system_.processes[p].descriptors.size(); ++d)
                refs.push_back(DescriptorRef{p, d});
        }
        std::sort(refs.begin(), refs.end(), [this](const DescriptorRef& a, const DescriptorRef& b) {
            int c = compareCandidates(facts(a), facts(b));
            if (c != 0)
                return c < 0;
            return std::make_pair(rank_[a.process], a.descriptor) <
                   std::make_pair(rank_[b.process], b.descriptor);
        });
        for (std::size_t i = 0; i < refs.size();) {
            std::size_t j = i + 1;
            while (j < refs.size() && compareCandidates(facts(refs[i]), facts(refs[j])) == 0)
                ++j;
            placeGroup(refs.begin() + std::ptrdiff_t(i), refs.begin() + std::ptrdiff_t(j));
            i = j;
        }
        return finish();
    }

private:
    struct Representative {
        DescriptorRef ref;
        std::size_t description;
    };

    const DescriptorFacts& facts(const DescriptorRef& r) const {
        return system_.processes[r.process].descriptors[r.descriptor];
    }
    std::size_t flat(const DescriptorRef& r) const { return first_[r.process] + r.descriptor; }

    Comparison ask(const DescriptorRef& a, const DescriptorRef& b) {
        Comparison c = order_.compare(system_.processes[a.process].pid, facts(a).fd,
                                      system_.processes[b.process].pid, facts(b).fd);
        if (c != Comparison::Refused && c != Comparison::Gone)
            access_[a.process] = access_[b.process] = Access::Comparable;
        return c;
    }

    // After a failed comparison of d with other: true when d itself is at
    // fault (its process refused, or d gone); otherwise other is marked.
    bool atFault(const DescriptorRef& d, const DescriptorRef& other, Comparison failure) {
        Comparison self = ask(d, d);
        if (self == Comparison::Refused) {
            access_[d.process] = Access::Refused;
            // The other may be refused too (no kcmp at all, or both
            // another's), and then it must not keep a description alone.
            if (failure == Comparison::Refused && access_[other.process] == Access::Unknown &&
                ask(other, other) == Comparison::Refused)
                access_[other.process] = Access::Refused;
            return true;
        }
        if (self == Comparison::Gone) {
            gone_[flat(d)] = true;
            return true;
        }
        if (failure == Comparison::Refused)
            access_[other.process] = Access::Refused;
        else
            gone_[flat(other)] = true;
        return false;
    }

    std::size_t newDescription(const DescriptorRef& d) {
        descriptions_.emplace_back();
        join(d, descriptions_.size() - 1);
        return descriptions_.size() - 1;
    }
    void join(const DescriptorRef& d, std::size_t description) {
        descriptions_[description].holders.push_back(d);
        descriptionOf_[flat(d)] = description;
    }

    // The parent's descriptor of d's number when it is in d's group and
    // placed already.
    bool parentsTwin(const DescriptorRef& d, DescriptorRef* twin) const {
        return candidateTwin(d, twin) && descriptionOf_[flat(*twin)] != NONE;
    }

    void place(const DescriptorRef& d) {
        if (access_[d.process] == Access::Refused)
            return deferred_.push_back(d);
        DescriptorRef twin{0, 0};
        if (parentsTwin(d, &twin) && !gone_[flat(twin)] &&
            access_[twin.process] != Access::Refused) {
            Comparison c = twinAnswer_[flat(d)];
            if (c == NOT_ASKED)
                c = ask(d, twin);
            else if (c != Comparison::Refused && c != Comparison::Gone)
                access_[d.process] = access_[twin.process] = Access::Comparable;
            if (c == Comparison::Same)
                return join(d, descriptionOf_[flat(twin)]);
            if ((c == Comparison::Refused || c == Comparison::Gone) && atFault(d, twin, c))
                return gone_[flat(d)] ? (void)newDescription(d) : deferred_.push_back(d);
        }
        std::size_t lo = 0, hi = representatives_.size();
        while (lo < hi) {
            std::size_t mid = lo + (hi - lo) / 2;
            Comparison c = ask(d, representatives_[mid].ref);
            switch (c) {
            case Comparison::Before: hi = mid; break;
            case Comparison::After: lo = mid + 1; break;
            case Comparison::Same: return join(d, representatives_[mid].description);
            case Comparison::Refused:
            case Comparison::Gone:
                if (atFault(d, representatives_[mid].ref, c))
                    return gone_[flat(d)] ? (void)newDescription(d) : deferred_.push_back(d);
                // The representative can no longer be compared.
                representatives_.erase(representatives_.begin() + std::ptrdiff_t(mid));
                --hi;
                break;
            }
        }
        std::size_t description = newDescription(d);
        representatives_.insert(representatives_.begin() + std::ptrdiff_t(lo),
                                Representative{d, description});
    }

    // Descriptors the kernel would not compare join, by flags and position,
    // the description of their parent's descriptor of that number, else of
    // a child's, else the group's first. One placed before its refusal was known holds a
    // description alone: it leaves that for the same place.
    void placeRefused(std::vector<DescriptorRef>::const_iterator begin,
                      std::vector<DescriptorRef>::const_iterator end) {
        for (auto it = begin; it != end; ++it) {
            std::size_t& description = descriptionOf_[flat(*it)];
            if (description != NONE && access_[it->process] == Access::Refused &&
                !gone_[flat(*it)]) {
                descriptions_[description].holders.clear();
                description = NONE;
                deferred_.push_back(*it);
            }
        }
        std::size_t first = NONE;
        for (std::size_t id = groupStart_; id < descriptions_.size() && first == NONE; ++id) {
            if (!descriptions_[id].holders.empty())
                first = id;
        }
        std::sort(deferred_.begin(), deferred_.end(),
                  [this](const DescriptorRef& a, const DescriptorRef& b) {
                      return std::make_pair(rank_[a.process], a.descriptor) <
                             std::make_pair(rank_[b.process], b.descriptor);
                  });
        // A refused parent's descriptor goes with its child's of the same
        // number.
        std::unordered_map<std::size_t, std::size_t> childsDescription;
        for (auto it = begin; it != end; ++it) {
            DescriptorRef twin{0, 0};
            std::size_t description = descriptionOf_[flat(*it)];
            if (description != NONE && candidateTwin(*it, &twin))
                childsDescription.emplace(flat(twin), description);
        }
        for (const DescriptorRef& d : deferred_) {
            byFallback_[d.process] = true;
            DescriptorRef twin{0, 0};
            auto child = childsDescription.find(flat(d));
            if (parentsTwin(d, &twin))
                join(d, descriptionOf_[flat(twin)]);
            else if (child != childsDescription.end())
                join(d, child->second);
            else if (first != NONE)
                join(d, first);
            else
                first = newDescription(d);
        }
    }

    void placeGroup(std::vector<DescriptorRef>::const_iterator begin,
                    std::vector<DescriptorRef>::const_iterator end) {
        if (end - begin == 1) {
            newDescription(*begin);
            return;
        }
        groupStart_ = descriptions_.size();
        representatives_.clear();
        deferred_.clear();
        for (auto it = begin; it != end; ++it)
            place(*it);
        placeRefused(begin, end);
    }

    // The parent's descriptor of the same number in the same group, whether
    // placed or not.
    bool candidateTwin(const DescriptorRef& d, DescriptorRef* twin) const {
        std::size_t parent = parent_[d.process];
        if (parent == NONE)
            return false;
        const std::vector<DescriptorFacts>& held = system_.processes[parent].descriptors;
        int fd = facts(d).fd;
        auto at = std::lower_bound(held.begin(), held.end(), fd,
                                   [](const DescriptorFacts& f, int n) { return f.fd < n; });
        if (at == held.end() || at->fd != fd || compareCandidates(*at, facts(d)) != 0)
            return false;
        *twin = DescriptorRef{parent, std::size_t(at - held.begin())};
        return true;
    }

    // Most descriptors of a busy system were inherited: their comparisons
    // with the parent's are known before any grouping, and are asked on
    // several threads at once.
    void askTwins(unsigned threads) {
        twinAnswer_.assign(first_.back(), NOT_ASKED);
        std::vector<std::pair<DescriptorRef, DescriptorRef>> pairs;
        for (std::size_t p = 0; p < system_.processes.size(); ++p) {
            for (std::size_t i = 0; i < system_.processes[p].descriptors.size(); ++i) {
                DescriptorRef d{p, i}, twin{0, 0};
                if (candidateTwin(d, &twin))
                    pairs.emplace_back(d, twin);
            }
        }
        std::atomic<std::size_t> next(0);
        auto work = [&]() {
            for (std::size_t k = next++; k < pairs.size(); k = next++) {
                const DescriptorRef& d = pairs[k].first;
                const DescriptorRef& twin = pairs[k].second;
                twinAnswer_[flat(d)] =
                    order_.compare(system_.processes[d.process].pid, facts(d).fd,
                                   system_.processes[twin.process].pid, facts(twin).fd);
            }
        };
        runOnThreads(work, std::min<std::size_t>(threads, pairs.size() / PAIRS_PER_THREAD + 1));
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

    DescriptionGrouping finish() {
        auto before = [](const DescriptorRef& a, const DescriptorRef& b) {
            return std::tie(a.process, a.descriptor) < std::tie(b.process, b.descriptor);
        };
        for (Description& d : descriptions_)
            std::sort(d.holders.begin(), d.holders.end(), before);
        descriptions_.erase(std::remove_if(descriptions_.begin(), descriptions_.end(),
                                           [](const Description& d) { return d.holders.empty(); }),
                            descriptions_.end());
        std::sort(descriptions_.begin(), descriptions_.end(),
                  [&before](const Description& a, const Description& b) {
                      return before(a.holders.front(), b.holders.front());
                  });
        DescriptionGrouping grouping;
        grouping.descriptions = std::move(descriptions_);
        grouping.processesByFlagsAndPosition =
            unsigned(std::count(byFallback_.begin(), byFallback_.end(), true));
        return grouping;
    }

    const SystemFacts& system_;
    DescriptionOrder& order_;
    std::vector<std::size_t> first_;          // flat index of each process's first
    std::vector<std::size_t> descriptionOf_;  // by flat index
    std::vector<bool> gone_;                  // by flat index
    std::vector<Access> access_;              // by process
    std::vector<bool> byFallback_;            // by process
    std::vector<std::size_t> parent_;         // by process
    std::vector<std::size_t> rank_;           // by process
    std::vector<Comparison> twinAnswer_;      // by flat index
    std::vector<Description> descriptions_;
    // The group being placed: its descriptions in the kernel's order, the
    // first it made, and its descriptors the kernel would not compare.
    std::vector<Representative> representatives_;
    std::size_t groupStart_ = 0;
    std::vector<DescriptorRef> deferred_;
};

}  // namespace

DescriptionGrouping groupDescriptions(const SystemFacts& system, DescriptionOrder& order,
                                      unsigned threads) {
    return Grouper(system, order).run(threads);
}

}  // namespace linuxhost
}  // namespace vemo
