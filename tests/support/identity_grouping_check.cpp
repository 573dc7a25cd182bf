/*
 * Decodes bytes into a system whose descriptors carry the identities a walk would have read, some
 * of them reused, and reports how the grouping by identity departs from the true descriptions.
 * Decoding keeps both sides: the table of true descriptions and the identity each descriptor
 * shows. The grouping sees the identities and an order that answers from the table. Its result is
 * first checked for shape, because the later checks look holders up without testing that they
 * exist or are placed; then one thread is compared with three, a narrowed system with the whole,
 * and last the grouping with what its kind of walk allows.
 */
#include "identity_grouping_check.h"

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>

#include "identity_grouping.h"
#include "kernel_order.h"

namespace identitycheck {

namespace {

using reference::Holder;
using reference::HolderLists;
using vemo::linuxhost::Comparison;
using vemo::linuxhost::DescriptionGrouping;
using vemo::linuxhost::DescriptorFacts;
using vemo::linuxhost::ProcessFacts;

// Once this many descriptions are freed, the remaining ones keep an address of their own.
const std::size_t MOST_FREED = 256;

// kcmp as the true descriptions answer it: closed descriptors are gone,
// and a refusing kernel refuses everyone.
class TrueOrder : public vemo::linuxhost::DescriptionOrder {
public:
    // The table and the closed set are held by reference, so the walk must outlive this order and
    // stay unchanged while it is in use.
    explicit TrueOrder(const DecodedWalk& w)
        : table_(w.decoded.table), gone_(w.decoded.gone), refuseAll_(w.walk == Walk::Refused) {}

    // Refusal is tested before anything else, so a refused walk never answers Gone, even for
    // descriptors that are in the closed set. Lookup is by task and fd, not by position, so the
    // same order also serves a narrowed system. Nothing is written here, so calls from several
    // threads do not disturb each other.
    Comparison compare(long taskA, int fdA, long taskB, int fdB) override {
        if (refuseAll_)
            return Comparison::Refused;
        auto a = table_.find({taskA, fdA}), b = table_.find({taskB, fdB});
        if (a == table_.end() || b == table_.end() || gone_.count(a->first) ||
            gone_.count(b->first))
            return Comparison::Gone;
        // The description's number in the table stands for its place in the order: 3 against 7 is
        // Before, 7 against 3 After, and equal numbers are one description.
        return a->second < b->second   ? Comparison::Before
               : a->second > b->second ? Comparison::After
                                       : Comparison::Same;
    }

private:
    const reference::DescriptionTable& table_;
    const std::set<std::pair<long, int>>& gone_;
    bool refuseAll_;
};

// Every descriptor of the system in walk order, which is process order,
// then fd order.
class Flat {
public:
    // A process without descriptors still gets its entry in first_, which keeps that vector
    // aligned with the process index. With 2, 0 and 3 descriptors first_ is 0, 2, 2, and holder
    // (2, 1) has index 2 + 1 = 3.
    explicit Flat(const vemo::linuxhost::SystemFacts& system) : system_(system) {
        for (std::size_t p = 0; p < system.processes.size(); ++p) {
            first_.push_back(holders_.size());
            for (std::size_t d = 0; d < system.processes[p].descriptors.size(); ++d)
                holders_.emplace_back(p, d);
        }
    }
    std::size_t count() const { return holders_.size(); }
    const Holder& holder(std::size_t x) const { return holders_[x]; }
    // To be asked before index, key or facts are used on a holder that comes from a grouping under
    // test, since those do not check their range.
    bool exists(const Holder& h) const {
        return h.first < first_.size() &&
               h.second < system_.processes[h.first].descriptors.size();
    }
    std::size_t index(const Holder& h) const { return first_[h.first] + h.second; }
    std::pair<long, int> key(const Holder& h) const {
        return {system_.processes[h.first].task, facts(h).fd};
    }
    const DescriptorFacts& facts(const Holder& h) const {
        return system_.processes[h.first].descriptors[h.second];
    }
    const vemo::linuxhost::DescriptorList& list(const Holder& h) const {
        return system_.processes[h.first].descriptors;
    }
    bool sameObject(const Holder& a, const Holder& b) const {
        return reference::sameObject(list(a), facts(a), list(b), facts(b));
    }
    // Reports show the pid, while key looks up by task.
    std::string name(const Holder& h) const {
        return std::to_string(system_.processes[h.first].pid) + ":" + std::to_string(facts(h).fd);
    }
    std::string listed(const std::vector<Holder>& holders) const {
        std::string text = "{";
        for (const Holder& h : holders)
            text += (text.size() > 1 ? " " : "") + name(h);
        return text + "}";
    }

private:
    const vemo::linuxhost::SystemFacts& system_;
    std::vector<std::size_t> first_;
    std::vector<Holder> holders_;
};

// Keeps the order of descriptions and holders as given, so that comparing two results with != also
// compares their order.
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

// Runs to the longer of the two, reading a missing description as an empty one: with two
// descriptions got and three expected, the report is that description 2 is {}, not the expected
// holders.
std::string firstDifference(const Flat& f, const HolderLists& got, const HolderLists& expected) {
    for (std::size_t i = 0; i < std::max(got.size(), expected.size()); ++i) {
        std::vector<Holder> none;
        const std::vector<Holder>& a = i < got.size() ? got[i] : none;
        const std::vector<Holder>& b = i < expected.size() ? expected[i] : none;
        if (a != b)
            return "description " + std::to_string(i) + " is " + f.listed(a) + ", not " +
                   f.listed(b);
    }
    return "none";
}

// Every descriptor in one description, holders and descriptions in the
// order promised.
std::string shapeFault(const Flat& f, const HolderLists& lists) {
    std::vector<bool> placed(f.count(), false);
    for (std::size_t i = 0; i < lists.size(); ++i) {
        const std::vector<Holder>& holders = lists[i];
        // Must come before the order check below, which takes the front of this list and of the
        // one before it.
        if (holders.empty())
            return "description " + std::to_string(i) + " has no holder";
        for (std::size_t k = 0; k < holders.size(); ++k) {
            if (!f.exists(holders[k]))
                return "description " + std::to_string(i) + " has a holder that does not exist";
            std::size_t x = f.index(holders[k]);
            if (placed[x])
                return f.name(holders[k]) + " is in two descriptions";
            placed[x] = true;
            if (k > 0 && f.index(holders[k - 1]) >= x)
                return "the holders of " + f.listed(holders) + " are out of order";
        }
        // Descriptions are ordered by their first holder alone and may interleave: {0, 2} then {1,
        // 3} passes, {1, 3} then {0, 2} does not.
        if (i > 0 && f.index(lists[i - 1].front()) >= f.index(holders.front()))
            return "descriptions " + f.listed(lists[i - 1]) + " and " + f.listed(holders) +
                   " are out of order";
    }
    for (std::size_t x = 0; x < f.count(); ++x) {
        if (!placed[x])
            return f.name(f.holder(x)) + " is in no description";
    }
    return std::string();
}

// With addresses reused: no description with a holder still open joins
// two descriptions, and every description still open at the end of the
// walk is whole. The freed ones' holders may be apart, since nothing is
// left to compare; or, where all of one object and identity are freed,
// together, their identity standing as where the kernel refuses.
std::string reuseFault(const Flat& f, const DecodedWalk& w, const HolderLists& lists) {
    const reference::DescriptionTable& table = w.decoded.table;
    // Filled for every descriptor, since shapeFault has already found each one in some
    // description; the at() further down relies on that.
    std::map<std::size_t, std::size_t> groupOf;  // by flat index
    for (std::size_t i = 0; i < lists.size(); ++i) {
        const std::vector<Holder>& holders = lists[i];
        bool allGone = true;
        for (const Holder& h : holders) {
            groupOf[f.index(h)] = i;
            allGone = allGone && w.decoded.gone.count(f.key(h)) != 0;
        }
        for (const Holder& h : holders) {
            // Comparing each holder with the front is enough: if all agree with it, they agree
            // with each other.
            if (table.at(f.key(h)) == table.at(f.key(holders.front())))
                continue;
            if (!allGone)
                return f.listed(holders) + " joins descriptions " +
                       std::to_string(table.at(f.key(holders.front()))) + " and " +
                       std::to_string(table.at(f.key(h))) + ", one still open";
            if (w.identityOf.at(f.key(h)) != w.identityOf.at(f.key(holders.front())) ||
                !f.sameObject(h, holders.front()))
                return f.listed(holders) + " joins freed descriptions of another identity or "
                                           "object";
        }
    }
    // The loop above finds wrong joins but not splits. Here each description still open must come
    // back with exactly its own holders. Looking at the first holder settles whether it was freed,
    // because decodeWalk marks all holders of a freed description as gone, or none.
    for (const std::vector<Holder>& whole :
         reference::literalGrouping(w.decoded.system, table)) {
        if (w.decoded.gone.count(f.key(whole.front())))
            continue;
        const std::vector<Holder>& got = lists[groupOf.at(f.index(whole.front()))];
        if (got != whole)
            return "description " + std::to_string(table.at(f.key(whole.front()))) +
                   ", open to the end, is " + f.listed(got) + ", not " + f.listed(whole);
    }
    return std::string();
}

const char* walkName(Walk walk) {
    switch (walk) {
    case Walk::Clean: return "clean";
    case Walk::AddressReuse: return "address reuse";
    case Walk::Refused: return "refused";
    }
    return "?";
}

}  // namespace

// The first byte picks the walk, the next eight the key, lowest byte first, and two more the
// reuse; the rest makes the system. Descriptions are then put into classes that share an address,
// and each descriptor gets the identity of its class.
DecodedWalk decodeWalk(const std::uint8_t* data, std::size_t size) {
    // Bytes past the end read as 0, so short or empty input still decodes. The wide return type is
    // needed by the shifts of up to 56 bits below.
    auto byteAt = [&](std::size_t i) -> std::uint64_t { return i < size ? data[i] : 0; };
    DecodedWalk w;
    w.walk = Walk(byteAt(0) % 3);
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < 8; ++i)
        key |= byteAt(1 + i) << (8 * i);
    unsigned reuse = unsigned(byteAt(9) | byteAt(10) << 8);
    std::size_t header = std::min(size, HEADER_BYTES);
    w.decoded = groupingcheck::decodeSystem(data + header, size - header);
    // The walk's failures are its own.
    w.decoded.refused.clear();
    w.decoded.gone.clear();
    vemo::linuxhost::SystemFacts& system = w.decoded.system;
    // The walk gives no identity of fdinfo's.
    for (vemo::linuxhost::ProcessFacts& p : system.processes)
        for (DescriptorFacts& d : p.descriptors)
            d.hasObjectId = false;
    Flat f(system);

    // Each description's holders, in walk order.
    std::map<int, std::vector<std::size_t>> holdersOf;
    for (std::size_t x = 0; x < f.count(); ++x)
        holdersOf[w.decoded.table.at(f.key(f.holder(x)))].push_back(x);
    std::vector<int> byFirst;  // latest first
    for (const auto& d : holdersOf)
        byFirst.push_back(d.first);
    // No two descriptions have the same first holder, so this order has no ties.
    std::sort(byFirst.begin(), byFirst.end(), [&](int a, int b) {
        return holdersOf[a].front() > holdersOf[b].front();
    });

    // An address holds one description at a time: a freed one goes to a
    // class of descriptions all of whose holders the walk reads after its
    // own. A class is named by its last description, still open.
    std::map<int, std::size_t> objectOf;  // numbered by first holder
    std::vector<Holder> objects;
    for (const auto& d : holdersOf) {
        const Holder& first = f.holder(d.second.front());
        std::size_t o = 0;
        while (o < objects.size() && !f.sameObject(objects[o], first))
            ++o;
        if (o == objects.size())
            objects.push_back(first);
        objectOf[d.first] = o;
    }
    std::map<int, int> classOf;
    std::map<int, std::size_t> classStart;  // its first holder
    std::set<int> freed;
    unsigned odds = reuse & 3;  // never, or one time in 4, 2, 1
    // The generator's sequence is fixed by the standard and is reduced with % instead of a library
    // distribution, so the same bytes give the same walk everywhere.
    std::mt19937 draw(reuse >> 2);
    for (int d : byFirst) {
        classOf[d] = d;
        classStart[d] = holdersOf[d].front();
        // Bounded, so that the many opens stay quick to check.
        if (w.walk == Walk::Clean || odds == 0 || freed.size() == MOST_FREED ||
            draw() % (8 >> odds) != 0)
            continue;
        std::vector<int> same, other;
        // A class qualifies only if it starts after the last holder of d. That also rules out d
        // itself, which is already in the map. Whether a class is of the same object is judged by
        // the description that names it, not by others freed into it.
        for (const auto& c : classStart) {
            if (c.second > holdersOf[d].back())
                (objectOf[c.first] == objectOf[d] ? same : other).push_back(c.first);
        }
        if (same.empty() && other.empty())
            continue;
        // Where both kinds are at hand, the same object is taken three times in four.
        bool toSame = !same.empty() && (other.empty() || draw() % 4 != 0);
        const std::vector<int>& pick = toSame ? same : other;
        int c = pick[draw() % pick.size()];
        classOf[d] = c;
        classStart.erase(d);
        // The class now starts at d's first holder, which is earlier because descriptions come
        // latest first. Take B at 2 and 4, C at 3 and D at 5: once C is freed into D, that class
        // starts at 3, and B, open until 4, can no longer join. Left at 5, it would give B and C
        // one address while both are open.
        classStart[c] = holdersOf[d].front();
        freed.insert(d);
        ++(toSame ? w.freedSameObject : w.freedOtherObject);
    }

    for (std::size_t x = 0; x < f.count(); ++x) {
        const Holder& h = f.holder(x);
        int d = w.decoded.table.at(f.key(h));
        DescriptorFacts& facts = system.processes[h.first].descriptors[h.second];
        facts.hasDescription = true;
        // XOR with one key maps different classes to different values, so two identities are equal
        // exactly when their classes are: key 0xFF00 turns class 3 into 0xFF03.
        facts.walk.description = key ^ std::uint64_t(classOf.at(d));
        facts.walk.walkOrder = x;
        w.identityOf[f.key(h)] = classOf.at(d);
        if (freed.count(d))
            w.decoded.gone.insert(f.key(h));
        if (w.walk == Walk::Refused)
            w.decoded.refused.insert(system.processes[h.first].task);
    }
    return w;
}

// The inverse of decodeWalk's header: one byte, eight and two, in the order and byte order read
// there. The two must change together.
std::vector<std::uint8_t> walkInput(Walk walk, std::uint64_t key, std::uint16_t reuse,
                                    const std::vector<std::uint8_t>& systemBytes) {
    std::vector<std::uint8_t> bytes{std::uint8_t(walk)};
    for (int i = 0; i < 8; ++i)
        bytes.push_back(std::uint8_t(key >> (8 * i)));
    bytes.push_back(std::uint8_t(reuse));
    bytes.push_back(std::uint8_t(reuse >> 8));
    bytes.insert(bytes.end(), systemBytes.begin(), systemBytes.end());
    return bytes;
}

std::string describeWalk(const DecodedWalk& w) {
    std::string text = std::string("a ") + walkName(w.walk) + " walk\n";
    // A set, so that a freed description with several holders gets one line. The last description
    // of a class carries its own number as identity and is not listed.
    std::set<std::pair<int, int>> freed;
    for (const auto& entry : w.identityOf) {
        int d = w.decoded.table.at(entry.first);
        if (d != entry.second)
            freed.insert({d, entry.second});
    }
    for (const auto& f : freed)
        text += "description " + std::to_string(f.first) + " freed, its address then " +
                std::to_string(f.second) + "'s\n";
    return text + groupingcheck::describeSystem(w.decoded);
}

// Empty when nothing is wrong; otherwise the first fault found.
std::string identityGroupingFault(const std::uint8_t* data, std::size_t size) {
    DecodedWalk w = decodeWalk(data, size);
    const vemo::linuxhost::SystemFacts& system = w.decoded.system;
    Flat f(system);
    TrueOrder order(w);
    HolderLists one = holderLists(system, vemo::linuxhost::groupByIdentity(system, order, 1));
    HolderLists three = holderLists(system, vemo::linuxhost::groupByIdentity(system, order, 3));
    std::string fault = shapeFault(f, one);
    if (!fault.empty())
        return fault;
    if (three != one)
        return "on three threads, " + firstDifference(f, three, one);
    // The last input byte also picks the scope, so a change to it can alter both the system and
    // the question.
    fault = groupingcheck::narrowingFault(
        system, groupingcheck::scopeFrom(size ? data[size - 1] : 0), one,
        [&](const vemo::linuxhost::SystemFacts& narrowed) {
            return holderLists(narrowed, vemo::linuxhost::groupByIdentity(narrowed, order, 1));
        });
    if (!fault.empty())
        return fault;
    // Without reuse the identities must give the true grouping. When all comparisons are refused,
    // the expected grouping is built from the identities instead of the true descriptions. With
    // reuse and a kernel that answers, more than one result is allowed, so rules are checked
    // instead of one expected list.
    switch (w.walk) {
    case Walk::Clean: {
        HolderLists literal = reference::literalGrouping(system, w.decoded.table);
        if (one != literal)
            return "unlike the literal grouping, " + firstDifference(f, one, literal);
        return std::string();
    }
    case Walk::Refused: {
        // Nothing to check the identities by: they stand, reused or not.
        HolderLists literal = reference::literalGrouping(system, w.identityOf);
        if (one != literal)
            return "unlike the grouping by identity, " + firstDifference(f, one, literal);
        return std::string();
    }
    case Walk::AddressReuse: return reuseFault(f, w, one);
    }
    return std::string();
}

}  // namespace identitycheck
