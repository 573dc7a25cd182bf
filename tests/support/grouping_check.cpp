#include "grouping_check.h"

#include <fcntl.h>

#include <algorithm>
#include <map>
#include <random>
#include <unordered_map>
#include <vector>

#include "descriptor_scope.h"
#include "kernel_order.h"
#include "open_files.h"

namespace groupingcheck {

namespace {

using reference::Holder;
using reference::HolderLists;
using vemo::linuxhost::Comparison;
using vemo::linuxhost::DescriptionGrouping;
using vemo::linuxhost::DescriptionOrder;
using vemo::linuxhost::DescriptorFacts;
using vemo::linuxhost::DescriptorList;
using vemo::linuxhost::ProcessFacts;
using vemo::linuxhost::SystemFacts;

const std::size_t NONE = std::size_t(-1);

// The input byte by byte; 0 once it is used up, so that a short input
// decodes to a small system without failures.
class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    // A number from 0 to n - 1; n is at most 65536.
    unsigned below(unsigned n) {
        unsigned value = next();
        if (n > 256)
            value = value << 8 | next();
        return value % n;
    }
    // One time in n; never once the input is used up.
    bool oneIn(unsigned n) { return below(n) == n - 1; }

private:
    unsigned next() {
        if (size_ == 0)
            return 0;
        --size_;
        return *data_++;
    }
    const std::uint8_t* data_;
    std::size_t size_;
};

// The objects descriptors are opened on: few, so that groups form, and
// alike in the ways the grouping must tell apart.
struct PoolObject {
    const char* link;
    bool known;  // examined
    std::uint64_t device, inode;
    bool hasId;
    std::uint64_t id;
    int object;  // numbers its descriptions; one per object as the grouping tells them
    bool oneDescription;  // a socket or an eventfd: no second open of it
};
const PoolObject POOL[] = {
    {"/srv/a", true, 8, 11, false, 0, 0, false},
    {"/srv/b", true, 8, 12, false, 0, 1, false},
    {"/srv/a-linked", true, 8, 11, false, 0, 0, false},  // a second name of /srv/a
    {"/mnt/a", true, 9, 11, false, 0, 2, false},         // its inode on another device
    {"/srv/unexamined", false, 0, 0, false, 0, 3, false},
    {"pipe:[9]", true, 12, 9, false, 0, 4, false},
    {"pipe:[10]", false, 0, 0, false, 0, 5, false},
    {"socket:[77]", true, 7, 77, false, 0, 6, true},
    {"socket:[78]", true, 7, 78, false, 0, 7, true},
    // Anonymous objects share one inode.
    {"anon_inode:[eventfd]", true, 13, 1, true, 5, 8, true},
    {"anon_inode:[eventfd]", true, 13, 1, true, 6, 9, true},
    {"anon_inode:[eventpoll]", true, 13, 1, false, 0, 10, false},
    {"net:[4026531840]", true, 4, 4026531840u, false, 0, 11, false},
};
const unsigned POOL_SIZE = sizeof POOL / sizeof POOL[0];
// The one file of the many opens.
const PoolObject MANY_OPENED = {"/var/db/data", true, 8, 99, false, 0, 12, false};
// Description numbers of one object differ in the rest.
const int PER_OBJECT = 100000;

const unsigned FLAGS[] = {O_RDONLY, O_WRONLY, O_RDWR, O_WRONLY | O_APPEND, O_RDONLY | O_NONBLOCK,
                          O_RDWR | O_NONBLOCK};
const unsigned FLAG_CHOICES = sizeof FLAGS / sizeof FLAGS[0];

const unsigned MOST_PROCESSES = 8;
const unsigned FD_RANGE = 32;  // with MOST_PROCESSES, at most 256 descriptors
const unsigned MOST_OPENS = 10;
const unsigned MANY_OPENERS = 4;
const unsigned FEWEST_MANY_OPENS = 2100;  // each: together they reach the longest merges
const unsigned MANY_OPENS_KINDS = 16;
// Of three bytes; odd, so that each kind has one value of them.
const std::uint32_t MANY_OPENS_HASH = 40503;
const std::uint32_t MANY_OPENS_OFFSET = 0x123456;  // so that runs of one byte value are not one
const std::uint32_t MANY_OPENS_MASK = 0xffffff;

DescriptorFacts opened(int fd, const PoolObject& o, unsigned flags, std::uint64_t position) {
    DescriptorFacts d;
    d.fd = fd;
    d.flags = flags;
    d.position = position;
    d.object.known = o.known;
    if (o.known) {
        d.object.device = o.device;
        d.object.inode = o.inode;
    }
    d.hasObjectId = o.hasId;
    d.fdinfo.objectId = o.id;
    return d;
}

int descriptionNumber(const PoolObject& o, int k) {
    return o.object * PER_OBJECT + (o.oneDescription ? 0 : k);
}

struct Held {
    DescriptorFacts facts;
    unsigned pool;
    int description;
    const char* link;
};

ProcessFacts processFacts(long pid, long ppid, long task) {
    ProcessFacts p;
    p.pid = pid;
    p.ppid = ppid;
    p.task = task;
    p.descriptorsReadable = true;
    return p;
}

void addProcess(ProcessFacts process, const std::vector<Held>& held, DecodedSystem* decoded) {
    for (const Held& h : held) {
        process.descriptors.add(h.facts, h.link);
        decoded->table[{process.task, h.facts.fd}] = h.description;
    }
    decoded->system.processes.push_back(std::move(process));
}

// Four processes opening one file over two thousand times each, most of
// the descriptions of one holder, some inherited; drawn from one of a few
// seeds.
void addManyOpens(unsigned kind, bool failing, DecodedSystem* decoded) {
    std::mt19937 draw(kind);
    std::vector<bool> refused(MANY_OPENERS);
    for (unsigned b = 0; b < MANY_OPENERS; ++b)
        refused[b] = failing && draw() % 4 == 0;
    const long firstPid = 100;
    std::vector<std::vector<Held>> held(MANY_OPENERS);  // each in fd order
    for (unsigned b = 0; b < MANY_OPENERS; ++b) {
        long pid = firstPid + long(b);
        std::size_t parent = b == 0 ? NONE : draw() % b;
        std::vector<Held>& mine = held[b];
        if (parent != NONE) {
            // Inherited, or, in a process that closed and opened them
            // again, all apart from the parent's.
            bool reopened = draw() % 2 == 0;
            std::size_t inherited = std::min<std::size_t>(draw() % 200, held[parent].size());
            for (std::size_t i = 0; i < inherited; ++i) {
                Held h = held[parent][i];
                if (reopened || draw() % 4 == 0)
                    h.description = descriptionNumber(MANY_OPENED, int(32 + draw() % 99000));
                mine.push_back(h);
            }
        }
        int fd = mine.empty() ? 3 : mine.back().facts.fd + 1;
        std::size_t opens = FEWEST_MANY_OPENS + draw() % 200;
        while (mine.size() < opens) {
            // A few descriptions of many holders, the rest of one each; by
            // kind, up to half of the opens are of the few, so that where
            // a merge is cut in two, a description often spans the cut.
            int k = draw() % 8 <= kind % 4 ? int(draw() % 32) : int(32 + draw() % 99000);
            mine.push_back(Held{opened(fd, MANY_OPENED, O_RDONLY, draw() % 3 * 4096), 0,
                                descriptionNumber(MANY_OPENED, k), MANY_OPENED.link});
            fd += 1 + int(draw() % 3 == 0);
        }
        if (refused[b])
            decoded->refused.insert(pid);
        for (const Held& h : mine) {
            if (failing && draw() % 512 == 0)
                decoded->gone.insert({pid, h.facts.fd});
        }
        addProcess(processFacts(pid, parent == NONE ? 1 : firstPid + long(parent), pid), mine,
                   decoded);
    }
}

// The kernel's order as the table gives it; takes calls from several
// threads at once, since it only reads. Each answer is looked up by fd
// directly: the sort of many opens asks for a hundred thousand.
class TableOrder : public DescriptionOrder {
public:
    explicit TableOrder(const DecodedSystem& decoded) {
        for (const ProcessFacts& p : decoded.system.processes) {
            processOf_.emplace(p.task, entries_.size());
            refused_.push_back(decoded.refused.count(p.task) != 0);
            std::vector<Entry> byFd(p.descriptors.empty() ? 0 : p.descriptors.back().fd + 1);
            for (const DescriptorFacts& d : p.descriptors)
                byFd[std::size_t(d.fd)] = Entry{true, decoded.gone.count({p.task, d.fd}) != 0,
                                                decoded.table.at({p.task, d.fd})};
            entries_.push_back(std::move(byFd));
        }
    }

    Comparison compare(long taskA, int fdA, long taskB, int fdB) override {
        std::size_t a = processOf(taskA), b = processOf(taskB);
        if (a == NONE || b == NONE)
            return Comparison::Gone;
        if (refused_[a] || refused_[b])
            return Comparison::Refused;
        const Entry* x = entry(a, fdA);
        const Entry* y = entry(b, fdB);
        if (!x || !y || x->gone || y->gone)
            return Comparison::Gone;
        return x->description < y->description   ? Comparison::Before
               : x->description > y->description ? Comparison::After
                                                 : Comparison::Same;
    }

private:
    struct Entry {
        bool open = false;
        bool gone = false;
        int description = 0;
    };

    std::size_t processOf(long task) const {
        auto found = processOf_.find(task);
        return found == processOf_.end() ? NONE : found->second;
    }
    const Entry* entry(std::size_t process, int fd) const {
        const std::vector<Entry>& byFd = entries_[process];
        return fd >= 0 && std::size_t(fd) < byFd.size() && byFd[std::size_t(fd)].open
                   ? &byFd[std::size_t(fd)]
                   : nullptr;
    }

    std::unordered_map<long, std::size_t> processOf_;
    std::vector<bool> refused_;
    std::vector<std::vector<Entry>> entries_;  // by process, then fd
};

HolderLists holderLists(const vemo::linuxhost::SystemFacts& system,
                        const DescriptionGrouping& grouping) {
    HolderLists lists;
    for (const vemo::linuxhost::Description& d : vemo::linuxhost::descriptionsOf(system, grouping)) {
        lists.emplace_back();
        for (const vemo::linuxhost::DescriptorRef& r : d.holders)
            lists.back().emplace_back(r.process, r.descriptor);
    }
    return lists;
}

// The decoded system, with questions about its descriptors by flat index:
// process order, then fd order.
class Facts {
public:
    explicit Facts(const DecodedSystem& decoded) : decoded_(decoded) {
        const std::vector<ProcessFacts>& processes = decoded.system.processes;
        for (std::size_t p = 0; p < processes.size(); ++p) {
            first_.push_back(holders_.size());
            for (std::size_t d = 0; d < processes[p].descriptors.size(); ++d)
                holders_.emplace_back(p, d);
            // The parent as the grouping finds it: the first process of
            // that pid, unless it is the process itself.
            std::size_t parent = NONE;
            for (std::size_t q = 0; q < processes.size() && parent == NONE; ++q) {
                if (processes[q].pid == processes[p].ppid)
                    parent = q;
            }
            parent_.push_back(parent == p ? NONE : parent);
        }
    }

    std::size_t count() const { return holders_.size(); }
    bool exists(const Holder& h) const {
        return h.first < first_.size() &&
               h.second < decoded_.system.processes[h.first].descriptors.size();
    }
    std::size_t flat(const Holder& h) const { return first_[h.first] + h.second; }
    const Holder& holder(std::size_t x) const { return holders_[x]; }
    std::size_t process(std::size_t x) const { return holders_[x].first; }
    std::size_t parent(std::size_t process) const { return parent_[process]; }
    const DescriptorFacts& facts(std::size_t x) const {
        return decoded_.system.processes[holders_[x].first].descriptors[holders_[x].second];
    }
    const DescriptorList& list(std::size_t x) const {
        return decoded_.system.processes[holders_[x].first].descriptors;
    }
    std::string_view link(std::size_t x) const { return list(x).linkOf(facts(x)); }
    long task(std::size_t x) const { return decoded_.system.processes[process(x)].task; }
    int description(std::size_t x) const { return decoded_.table.at({task(x), facts(x).fd}); }
    bool refused(std::size_t x) const { return decoded_.refused.count(task(x)) != 0; }
    // Gone as the kernel says it: a refused process's descriptors are
    // refused first.
    bool gone(std::size_t x) const {
        return !refused(x) && decoded_.gone.count({task(x), facts(x).fd}) != 0;
    }
    std::string name(std::size_t x) const {
        return std::to_string(decoded_.system.processes[process(x)].pid) + ":" +
               std::to_string(facts(x).fd);
    }

    // The parent's descriptor of x's number, when it is of x's object.
    std::size_t twin(std::size_t x) const {
        std::size_t parent = parent_[process(x)];
        if (parent == NONE)
            return NONE;
        const DescriptorList& held = decoded_.system.processes[parent].descriptors;
        int fd = facts(x).fd;
        auto at = std::lower_bound(held.begin(), held.end(), fd,
                                   [](const DescriptorFacts& d, int n) { return d.fd < n; });
        if (at == held.end() || at->fd != fd || !reference::sameObject(held, *at, list(x), facts(x)))
            return NONE;
        return first_[parent] + std::size_t(at - held.begin());
    }

    // Whether x may have been joined without the kernel: a descriptor of
    // its number and object up its line of parents is in a refused process.
    bool belowRefused(std::size_t x) const {
        for (std::size_t up = 0; up < first_.size(); ++up) {
            x = twin(x);
            if (x == NONE)
                return false;
            if (refused(x))
                return true;
        }
        return false;
    }

private:
    const DecodedSystem& decoded_;
    std::vector<Holder> holders_;
    std::vector<std::size_t> first_;   // by process
    std::vector<std::size_t> parent_;  // by process
};

bool ownedByOneDescription(std::string_view link, const DescriptorFacts& d) {
    bool byInode = d.object.known && !vemo::linuxhost::objectInLink(link);
    return !byInode && (vemo::linuxhost::linkKind(link) == vemo::linuxhost::LinkKind::Socket ||
                        d.hasObjectId);
}

bool sameState(const DescriptorFacts& a, const DescriptorFacts& b) {
    return (a.flags & ~unsigned(O_CLOEXEC)) == (b.flags & ~unsigned(O_CLOEXEC)) &&
           a.position == b.position;
}

// Why x and y, of one object, may be one description.
bool mayBeOne(const Facts& f, std::size_t x, std::size_t y) {
    bool refused = f.refused(x) || f.refused(y);
    // The kernel says so.
    if (!refused && !f.gone(x) && !f.gone(y) && f.description(x) == f.description(y))
        return true;
    // A parent's and its child's of one number, alike, where the kernel
    // refused.
    if (refused && (f.twin(x) == y || f.twin(y) == x) && sameState(f.facts(x), f.facts(y)))
        return true;
    // An object one description alone has, where the kernel refused; a
    // descriptor no longer there is met by its loss only where it is
    // compared, which the only one the kernel may compare is not.
    return refused && ownedByOneDescription(f.link(x), f.facts(x));
}

std::string listed(const Facts& f, const std::vector<Holder>& holders) {
    std::string text;
    for (const Holder& h : holders)
        text += (text.empty() ? "" : " ") + (f.exists(h) ? f.name(f.flat(h)) : std::string("?"));
    return "{" + text + "}";
}

// The first description in which two groupings differ.
std::string firstDifference(const Facts& f, const HolderLists& got, const HolderLists& expected) {
    for (std::size_t i = 0; i < std::max(got.size(), expected.size()); ++i) {
        std::vector<Holder> none;
        const std::vector<Holder>& a = i < got.size() ? got[i] : none;
        const std::vector<Holder>& b = i < expected.size() ? expected[i] : none;
        if (a != b)
            return "description " + std::to_string(i) + " is " + listed(f, a) + ", not " +
                   listed(f, b);
    }
    return "none";
}

// Every descriptor in one description, in the order promised.
std::string shapeFault(const Facts& f, const HolderLists& lists) {
    std::vector<std::size_t> descriptionOf(f.count(), NONE);
    for (std::size_t i = 0; i < lists.size(); ++i) {
        const std::vector<Holder>& holders = lists[i];
        if (holders.empty())
            return "description " + std::to_string(i) + " has no holder";
        for (std::size_t k = 0; k < holders.size(); ++k) {
            if (!f.exists(holders[k]))
                return "description " + std::to_string(i) + " has a holder that does not exist";
            std::size_t x = f.flat(holders[k]);
            if (descriptionOf[x] != NONE)
                return f.name(x) + " is in two descriptions";
            descriptionOf[x] = i;
            if (k > 0 && f.flat(holders[k - 1]) >= x)
                return "the holders of " + listed(f, holders) + " are out of order";
        }
        if (i > 0 && f.flat(lists[i - 1].front()) >= f.flat(holders.front()))
            return "descriptions " + listed(f, lists[i - 1]) + " and " + listed(f, holders) +
                   " are out of order";
    }
    for (std::size_t x = 0; x < f.count(); ++x) {
        if (descriptionOf[x] == NONE)
            return f.name(x) + " is in no description";
    }
    return std::string();
}

// What must hold whatever the kernel refuses or loses.
std::string invariantFault(const Facts& f, const HolderLists& lists) {
    // Descriptors the kernel compares, and all of whose parents' of one
    // number it compares too, are one exactly where the table says so.
    std::map<std::size_t, int> tableOf;      // by description
    std::map<int, std::size_t> groupedAs;    // by table's description
    for (std::size_t i = 0; i < lists.size(); ++i) {
        const std::vector<Holder>& holders = lists[i];
        std::size_t first = f.flat(holders.front());
        for (const Holder& h : holders) {
            std::size_t x = f.flat(h);
            if (!reference::sameObject(f.list(first), f.facts(first), f.list(x), f.facts(x)))
                return listed(f, holders) + " holds two objects";
            if (f.refused(x) || f.gone(x) || f.belowRefused(x))
                continue;
            auto table = tableOf.emplace(i, f.description(x));
            if (table.first->second != f.description(x))
                return listed(f, holders) + " joins descriptions the kernel tells apart";
            auto grouped = groupedAs.emplace(f.description(x), i);
            if (grouped.first->second != i)
                return f.name(x) + " is apart from a description the kernel says it is one with: " +
                       listed(f, lists[grouped.first->second]) + " and " + listed(f, holders);
        }
        // Everything in a description is there for a reason, one with
        // another at a time.
        std::vector<char> reached(holders.size(), false);
        std::vector<std::size_t> toVisit{0};
        reached[0] = true;
        while (!toVisit.empty()) {
            std::size_t a = toVisit.back();
            toVisit.pop_back();
            for (std::size_t b = 0; b < holders.size(); ++b) {
                if (!reached[b] && mayBeOne(f, f.flat(holders[a]), f.flat(holders[b]))) {
                    reached[b] = true;
                    toVisit.push_back(b);
                }
            }
        }
        for (std::size_t b = 0; b < holders.size(); ++b) {
            if (!reached[b])
                return listed(f, holders) + " joins " + f.name(f.flat(holders[b])) +
                       " for no reason";
        }
    }
    return std::string();
}

}  // namespace

DecodedSystem decodeSystem(const std::uint8_t* data, std::size_t size) {
    Bytes bytes(data, size);
    DecodedSystem decoded;
    unsigned failures = bytes.below(4);  // none, none, now and then, often
    bool failing = failures >= 2;
    unsigned refuseOdds = failures == 3 ? 3 : 8, goneOdds = failures == 3 ? 4 : 16;
    // The many opens alone, of a few kinds and nothing else the bytes
    // choose: each is slow to check, and a fuzzer keeps every variant it
    // finds. Chosen by a hash of three bytes, which its comparisons cannot
    // solve, so that it meets them once in a long while, not in most runs.
    std::uint32_t chosen = std::uint32_t(bytes.below(65536)) << 8 | bytes.below(256);
    std::uint32_t manyOpens = (chosen * MANY_OPENS_HASH + MANY_OPENS_OFFSET) & MANY_OPENS_MASK;
    if (manyOpens < MANY_OPENS_KINDS) {
        addManyOpens(manyOpens, failing, &decoded);
        return decoded;
    }
    std::size_t count = 1 + bytes.below(MOST_PROCESSES);
    std::vector<long> pids;
    for (long pid = 100; pids.size() < count;) {
        pid += 1 + long(bytes.below(3));
        pids.push_back(pid);
    }
    std::vector<std::map<int, Held>> held(count);
    for (std::size_t p = 0; p < count; ++p) {
        // Parents mostly come before their children; else any process,
        // itself and later ones too (parents that loop), or one not listed.
        std::size_t parent = count;
        unsigned kind = bytes.below(8);
        if (kind < 6 && p > 0)
            parent = bytes.below(unsigned(p));
        else if (kind == 6)
            parent = bytes.below(unsigned(count));
        long ppid = parent < count ? pids[parent] : kind == 7 ? 0 : 1;
        // A process whose main thread has exited is compared through
        // another of its threads.
        long task = bytes.oneIn(6) ? pids[p] + 50000 : pids[p];
        std::map<int, Held>& mine = held[p];
        if (parent < p) {
            for (const auto& entry : held[parent]) {
                if (bytes.oneIn(5))
                    continue;  // closed
                Held h = entry.second;
                switch (bytes.below(8)) {
                case 5: h.facts.flags ^= O_NONBLOCK; break;  // set since, by another holder
                case 6: h.facts.position += 50; break;       // moved since
                case 7:  // opened again at its number, alike in all else
                    h.description = descriptionNumber(POOL[h.pool], 3 + int(bytes.below(3)));
                    break;
                default: break;
                }
                if (bytes.oneIn(4))
                    h.facts.flags ^= O_CLOEXEC;
                mine[entry.first] = h;
            }
        }
        unsigned opens = bytes.below(MOST_OPENS);
        for (unsigned k = 0; k < opens; ++k) {
            int fd = int(bytes.below(FD_RANGE));
            unsigned pool = bytes.below(POOL_SIZE);
            unsigned flags = FLAGS[bytes.below(FLAG_CHOICES)] | (bytes.oneIn(3) ? O_CLOEXEC : 0);
            std::uint64_t position = bytes.below(3) * 100;
            // A dup of one of its own descriptors, or an open of its own.
            mine[fd] = Held{opened(fd, POOL[pool], flags, position), pool,
                            descriptionNumber(POOL[pool], int(bytes.below(3))), POOL[pool].link};
        }
        if (failing && bytes.oneIn(refuseOdds))
            decoded.refused.insert(task);
        for (const auto& entry : mine) {
            if (failing && bytes.oneIn(goneOdds))
                decoded.gone.insert({task, entry.first});
        }
        std::vector<Held> inOrder;
        for (const auto& entry : mine)
            inOrder.push_back(entry.second);
        addProcess(processFacts(pids[p], ppid, task), inOrder, &decoded);
    }
    return decoded;
}

std::vector<std::uint8_t> manyOpensInput(bool failing, unsigned kind) {
    // The hash undone: its multiplier's inverse, by Newton's iteration.
    std::uint32_t inverse = MANY_OPENS_HASH;
    for (int step = 0; step < 5; ++step)
        inverse *= 2 - MANY_OPENS_HASH * inverse;
    std::uint32_t chosen =
        ((kind % MANY_OPENS_KINDS - MANY_OPENS_OFFSET) * inverse) & MANY_OPENS_MASK;
    return {std::uint8_t(failing ? 2 : 0), std::uint8_t(chosen >> 16), std::uint8_t(chosen >> 8),
            std::uint8_t(chosen)};
}

std::string describeSystem(const DecodedSystem& decoded) {
    std::string text;
    for (const ProcessFacts& p : decoded.system.processes) {
        text += "pid " + std::to_string(p.pid) + " ppid " + std::to_string(p.ppid) + " task " +
                std::to_string(p.task) + (decoded.refused.count(p.task) ? " refused" : "") + "\n";
        for (const DescriptorFacts& d : p.descriptors) {
            if (&d - &p.descriptors[0] == 100) {
                text += "  and " + std::to_string(p.descriptors.size() - 100) + " more\n";
                break;
            }
            text += "  fd " + std::to_string(d.fd) + " " + std::string(p.descriptors.linkOf(d)) +
                    " flags " +
                    std::to_string(d.flags) + " position " + std::to_string(d.position) +
                    " description " + std::to_string(decoded.table.at({p.task, d.fd})) +
                    (decoded.gone.count({p.task, d.fd}) ? " gone" : "") + "\n";
        }
    }
    return text;
}

vemo::QuestionScope scopeFrom(std::uint8_t seed) {
    vemo::QuestionScope scope;
    scope.whole = false;
    // The examined objects of the pool and the many opens, a bit each;
    // the top bit asks the filesystem of the first picked instead.
    std::vector<const PoolObject*> examined;
    for (const PoolObject& o : POOL)
        if (o.known)
            examined.push_back(&o);
    examined.push_back(&MANY_OPENED);
    for (std::size_t i = 0; i < examined.size() && i < 7; ++i)
        if (seed & (1u << i))
            scope.objects.push_back({examined[i]->device, examined[i]->inode});
    if ((seed & 0x80) && !scope.objects.empty()) {
        scope.devices.push_back(scope.objects.front().device);
        scope.objects.erase(scope.objects.begin());
    }
    return scope;
}

std::string narrowingFault(const SystemFacts& system, const vemo::QuestionScope& scope,
                           const HolderLists& whole,
                           const std::function<HolderLists(const SystemFacts&)>& group) {
    // Each descriptor kept, by (process, index) in the whole system, and
    // its index among those its process keeps.
    SystemFacts narrowed = system;
    std::map<Holder, Holder> keptAs;
    for (std::size_t p = 0; p < system.processes.size(); ++p) {
        const DescriptorList& all = system.processes[p].descriptors;
        DescriptorList& kept = narrowed.processes[p].descriptors;
        vemo::linuxhost::narrowTo(scope, &kept);
        if (kept.size() + kept.leftOut() != all.size())
            return "pid " + std::to_string(system.processes[p].pid) +
                   ": descriptors kept and left out are not all it holds";
        for (std::size_t d = 0, k = 0; d < all.size(); ++d) {
            if (k < kept.size() && kept[k].fd == all[d].fd) {
                if (kept.linkOf(k) != all.linkOf(d))
                    return "pid " + std::to_string(system.processes[p].pid) + " fd " +
                           std::to_string(all[d].fd) + ": kept with another link";
                keptAs[{p, d}] = {p, k++};
            } else if (vemo::linuxhost::mayMatch(scope, all[d])) {
                return "pid " + std::to_string(system.processes[p].pid) + " fd " +
                       std::to_string(all[d].fd) + " may match but is left out";
            }
        }
    }
    HolderLists cut;
    for (const std::vector<Holder>& holders : whole) {
        std::vector<Holder> kept;
        for (const Holder& h : holders) {
            auto found = keptAs.find(h);
            if (found != keptAs.end())
                kept.push_back(found->second);
        }
        if (!kept.empty())
            cut.push_back(kept);
    }
    if (group(narrowed) != cut)
        return "the descriptors a question keeps are grouped otherwise than all of them";
    return std::string();
}

std::string groupingFault(const std::uint8_t* data, std::size_t size) {
    DecodedSystem decoded = decodeSystem(data, size);
    Facts f(decoded);
    TableOrder order(decoded);
    DescriptionGrouping one = vemo::linuxhost::groupDescriptions(decoded.system, order, 1);
    DescriptionGrouping three = vemo::linuxhost::groupDescriptions(decoded.system, order, 3);
    HolderLists grouping = holderLists(decoded.system, one);
    std::string fault = shapeFault(f, grouping);
    if (!fault.empty())
        return fault;
    if (holderLists(decoded.system, three) != grouping)
        return "on three threads, " + firstDifference(f, holderLists(decoded.system, three), grouping);
    if (three.placedWithoutKernel != one.placedWithoutKernel)
        return "on three threads, another number of descriptors placed without the kernel";
    fault = narrowingFault(decoded.system, scopeFrom(size ? data[size - 1] : 0), grouping,
                           [&](const SystemFacts& system) {
                               return holderLists(
                                   system, vemo::linuxhost::groupDescriptions(system, order, 1));
                           });
    if (!fault.empty())
        return fault;
    if (decoded.refused.empty() && decoded.gone.empty()) {
        HolderLists literal = reference::literalGrouping(decoded.system, decoded.table);
        if (grouping != literal)
            return "unlike the literal grouping, " + firstDifference(f, grouping, literal);
        if (one.placedWithoutKernel != 0)
            return "descriptors placed without the kernel, which refused nothing";
        return std::string();
    }
    return invariantFault(f, grouping);
}

}  // namespace groupingcheck
