// Descriptors grouped into open file descriptions by the kernel's order,
// here a table's: what is compared, how often, what churn changes, and
// what is merged when the kernel refuses.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "open_files.h"
#include "system_facts.h"

namespace {

using namespace vemo::linuxhost;
using facts::descriptor;
using facts::object;
using facts::process;

// An order that knows which description each descriptor has, which
// processes it may not compare and which descriptors are gone; it counts
// its calls.
class TableOrder : public DescriptionOrder {
public:
    explicit TableOrder(std::map<std::pair<long, int>, int> descriptionOf,
                        std::set<long> refused = {}, std::set<std::pair<long, int>> gone = {})
        : descriptionOf_(std::move(descriptionOf)), refused_(std::move(refused)),
          gone_(std::move(gone)) {}
    Comparison compare(long pidA, int fdA, long pidB, int fdB) override {
        ++calls;
        if (refused_.count(pidA) || refused_.count(pidB))
            return Comparison::Refused;
        if (gone_.count({pidA, fdA}) || gone_.count({pidB, fdB}))
            return Comparison::Gone;
        int a = descriptionOf_.at({pidA, fdA});
        int b = descriptionOf_.at({pidB, fdB});
        if (pidA != pidB || fdA != fdB) {
            std::lock_guard<std::mutex> lock(mutex_);
            asked.insert({std::min(std::make_pair(pidA, fdA), std::make_pair(pidB, fdB)),
                          std::max(std::make_pair(pidA, fdA), std::make_pair(pidB, fdB))});
        }
        return a < b ? Comparison::Before : a > b ? Comparison::After : Comparison::Same;
    }
    std::atomic<std::size_t> calls{0};
    // The pairs of descriptors compared, each as (lower, higher).
    std::set<std::pair<std::pair<long, int>, std::pair<long, int>>> asked;

private:
    std::mutex mutex_;
    std::map<std::pair<long, int>, int> descriptionOf_;
    std::set<long> refused_;
    std::set<std::pair<long, int>> gone_;
};

// The kernel refuses to tell.
class NoOrder : public DescriptionOrder {
public:
    Comparison compare(long, int, long, int) override { return Comparison::Refused; }
};

// Holders of each description, as (pid, fd) lists.
typedef std::vector<std::vector<std::pair<long, int>>> Grouping;

Grouping groupingOf(const SystemFacts& system, DescriptionOrder& order,
                    unsigned* withoutKernel = nullptr, unsigned threads = 1) {
    DescriptionGrouping grouped = groupDescriptions(system, order, threads);
    Grouping grouping;
    for (const Description& d : descriptionsOf(system, grouped)) {
        grouping.emplace_back();
        for (const DescriptorRef& r : d.holders)
            grouping.back().emplace_back(system.processes[r.process].pid,
                                         system.processes[r.process].descriptors[r.descriptor].fd);
    }
    if (withoutKernel)
        *withoutKernel = grouped.placedWithoutKernel;
    return grouping;
}

// Descriptors of one file: a dup, an inherited one whose position and
// flags moved between the reads of the two processes (another holder
// writes and sets O_NONBLOCK), and a separate open alike in both.
SystemFacts opensOfLog() {
    ObjectStat log = object(5, S_IFREG | 0644);
    SystemFacts system;
    system.processes = {
        process(20, 1, {descriptor(0, "/var/log", O_WRONLY, log, 100),
                        descriptor(1, "/var/log", O_WRONLY | O_CLOEXEC, log, 100),
                        descriptor(2, "/var/log", O_WRONLY, log, 100)}),
        process(21, 20, {descriptor(0, "/var/log", O_WRONLY | O_NONBLOCK, log, 250),
                         descriptor(7, "/var/log", O_WRONLY, log, 0)}),
    };
    return system;
}

TEST(DescriptionGrouping, KernelAloneDecides) {
    SystemFacts system = opensOfLog();
    TableOrder order({{{20, 0}, 3}, {{20, 1}, 3}, {{20, 2}, 1}, {{21, 0}, 3}, {{21, 7}, 2}});
    unsigned withoutKernel = 9;
    EXPECT_EQ(groupingOf(system, order, &withoutKernel),
              (Grouping{{{20, 0}, {20, 1}, {21, 0}}, {{20, 2}}, {{21, 7}}}));
    EXPECT_EQ(withoutKernel, 0u);
    // The child's descriptor 0 meets its parent's first and is settled by
    // it; only the other four are sorted.
    EXPECT_EQ(order.asked.count({{20, 0}, {21, 0}}), 1u);
    EXPECT_LE(order.calls, 1u + 5u);
}

TEST(DescriptionGrouping, OnlyDescriptorsOfOneObjectAreCompared) {
    SystemFacts system;
    system.processes = {process(
        30, 1,
        {// Two names of one file (hard links) are one object.
         descriptor(0, "/a/one", O_RDONLY, object(1, S_IFREG | 0644)),
         descriptor(1, "/b/other", O_WRONLY, object(1, S_IFREG | 0644), 7),
         // Objects without a path: by link text, though they share an
         // inode, and by the identity fdinfo gives.
         descriptor(2, "anon_inode:[eventfd]", O_RDWR, object(2, S_IFREG | 0600)),
         descriptor(3, "anon_inode:[eventpoll]", O_RDWR, object(2, S_IFREG | 0600)),
         descriptor(4, "anon_inode:[eventfd]", O_RDWR),
         descriptor(5, "anon_inode:[eventfd]", O_RDWR),
         // A path that could not be examined: by its text.
         descriptor(6, "/gone", O_RDONLY), descriptor(8, "/gone", O_RDONLY)})};
    system.processes[0].descriptors[4].hasObjectId = true;
    system.processes[0].descriptors[4].fdinfo.objectId = 11;
    system.processes[0].descriptors[5].hasObjectId = true;
    system.processes[0].descriptors[5].fdinfo.objectId = 12;
    std::map<std::pair<long, int>, int> table;
    for (const DescriptorFacts& d : system.processes[0].descriptors)
        table[{30, d.fd}] = d.fd;
    TableOrder order(table);
    EXPECT_EQ(groupingOf(system, order).size(), 8u);
    EXPECT_EQ(order.asked, (std::set<std::pair<std::pair<long, int>, std::pair<long, int>>>{
                               {{30, 0}, {30, 1}}, {{30, 6}, {30, 8}}}));
}

// Without the kernel, only a parent's and child's descriptor of one number
// alike in flags and position, and descriptors of an object that one
// description alone has, are taken as one; the rest stays apart.
TEST(DescriptionGrouping, WithoutTheKernelOnlyTheAlmostSureIsOne) {
    ObjectStat log = object(5, S_IFREG | 0644);
    auto eventfd = [](int fd, std::uint64_t id) {
        facts::Described d = descriptor(fd, "anon_inode:[eventfd]", O_RDWR);
        d.facts.hasObjectId = true;
        d.facts.fdinfo.objectId = id;
        return d;
    };
    SystemFacts system;
    system.processes = {
        process(40, 1,
                {descriptor(0, "/srv/x.log", O_WRONLY, log, 10),
                 descriptor(1, "/srv/x.log", O_WRONLY, log, 10), descriptor(2, "pipe:[9]", O_RDONLY),
                 descriptor(3, "socket:[77]", O_RDWR), eventfd(4, 5)}),
        process(41, 40,
                {// Inherited, alike: one.
                 descriptor(0, "/srv/x.log", O_WRONLY, log, 10),
                 // The same number at another position: apart.
                 descriptor(1, "/srv/x.log", O_WRONLY, log, 30),
                 descriptor(2, "pipe:[9]", O_RDONLY),
                 // Its own open, alike in all but the number: apart.
                 descriptor(6, "/srv/x.log", O_WRONLY, log, 10),
                 // A socket and an eventfd under other numbers: one with the
                 // parent's; its own eventfd apart.
                 descriptor(7, "socket:[77]", O_RDWR), eventfd(8, 5), eventfd(9, 6),
                 // The pipe moved to another number: apart, shown twice.
                 descriptor(10, "pipe:[9]", O_RDONLY)}),
    };
    NoOrder order;
    unsigned withoutKernel = 0;
    EXPECT_EQ(groupingOf(system, order, &withoutKernel),
              (Grouping{{{40, 0}, {41, 0}},
                        {{40, 1}},
                        {{40, 2}, {41, 2}},
                        {{40, 3}, {41, 7}},
                        {{40, 4}, {41, 8}},
                        {{41, 1}},
                        {{41, 6}},
                        {{41, 9}},
                        {{41, 10}}}));
    // All but the lone eventfd share their object with another descriptor.
    EXPECT_EQ(withoutKernel, 12u);
}

// A file opened by a stayer (61) three times separately, the first of them
// inherited from its parent (60) or held by an unrelated process (62).
SystemFacts stayerAndOthers() {
    ObjectStat data = object(7, S_IFREG | 0644);
    auto opens = [&data](std::vector<int> fds) {
        std::vector<facts::Described> d;
        for (int fd : fds)
            d.push_back(descriptor(fd, "/data/f", O_RDONLY, data));
        return d;
    };
    SystemFacts system;
    system.processes = {process(60, 1, opens({0})), process(61, 60, opens({0, 1, 2})),
                        process(62, 1, opens({5}))};
    return system;
}

// Churn and refusals change the grouping of nobody else: the stayer's
// separate opens stay apart however the others fare.
TEST(DescriptionGrouping, OthersKeepTheKernelsOrder) {
    const std::map<std::pair<long, int>, int> table{
        {{60, 0}, 1}, {{61, 0}, 1}, {{61, 1}, 2}, {{61, 2}, 3}, {{62, 5}, 4}};
    struct Case {
        const char* what;
        std::set<long> refused;
        std::set<std::pair<long, int>> gone;
        Grouping expected;
        unsigned withoutKernel;
    };
    const Case cases[] = {
        {"all compared", {}, {}, {{{60, 0}, {61, 0}}, {{61, 1}}, {{61, 2}}, {{62, 5}}}, 0},
        {"the parent exits: the shared description parts, nothing merges",
         {}, {{60, 0}}, {{{60, 0}}, {{61, 0}}, {{61, 1}}, {{61, 2}}, {{62, 5}}}, 0},
        {"the unrelated holder exits", {}, {{62, 5}},
         {{{60, 0}, {61, 0}}, {{61, 1}}, {{61, 2}}, {{62, 5}}}, 0},
        {"one of the stayer's descriptors is closed", {}, {{61, 1}},
         {{{60, 0}, {61, 0}}, {{61, 1}}, {{61, 2}}, {{62, 5}}}, 0},
        {"the parent may not be compared: its child's inherited one, alike in flags and "
         "position, joins it",
         {60}, {}, {{{60, 0}, {61, 0}}, {{61, 1}}, {{61, 2}}, {{62, 5}}}, 2},
        {"the unrelated holder may not be compared: it stays apart", {62}, {},
         {{{60, 0}, {61, 0}}, {{61, 1}}, {{61, 2}}, {{62, 5}}}, 1},
        {"nobody may be compared: only the inherited one joins", {60, 61, 62}, {},
         {{{60, 0}, {61, 0}}, {{61, 1}}, {{61, 2}}, {{62, 5}}}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SystemFacts system = stayerAndOthers();
        TableOrder order(table, c.refused, c.gone);
        unsigned withoutKernel = 9;
        EXPECT_EQ(groupingOf(system, order, &withoutKernel), c.expected);
        EXPECT_EQ(withoutKernel, c.withoutKernel);
    }
}

// Parents that loop (a pid reused while the snapshot is taken): each
// descriptor still ends in one description, as the kernel says.
TEST(DescriptionGrouping, ParentsThatLoop) {
    ObjectStat f = object(3, S_IFREG | 0644);
    SystemFacts system;
    system.processes = {process(70, 71, {descriptor(0, "/f", O_RDONLY, f)}),
                        process(71, 70, {descriptor(0, "/f", O_RDONLY, f)})};
    for (bool same : {true, false}) {
        TableOrder order({{{70, 0}, 1}, {{71, 0}, same ? 1 : 2}});
        Grouping expected = same ? Grouping{{{70, 0}, {71, 0}}} : Grouping{{{70, 0}}, {{71, 0}}};
        EXPECT_EQ(groupingOf(system, order), expected);
    }
}

// Tree-shaped systems: process i's parent is (i - 1) / fanOut. Each opens
// ownFiles files of its own and inherits its parent's descriptors, or, with
// separateOpens, opens the same files again at the same descriptors; with
// oneFile, all of them are opens of one file.
SystemFacts treeSystem(int processes, int fanOut, int ownFiles, bool separateOpens,
                       std::map<std::pair<long, int>, int>* table, bool oneFile = false) {
    SystemFacts system;
    // fd and description of each descriptor
    std::vector<std::vector<std::pair<int, int>>> held{std::size_t(processes)};
    int next = 0;
    for (int i = 0; i < processes; ++i) {
        long pid = 100 + i;
        std::vector<facts::Described> descriptors;
        std::vector<std::pair<int, int>>& mine = held[std::size_t(i)];
        if (i > 0 && !separateOpens)
            mine = held[std::size_t((i - 1) / fanOut)];
        for (int k = 0; k < ownFiles; ++k) {
            int fd = int(mine.size()) + 3;
            mine.emplace_back(fd, next++);
        }
        for (const std::pair<int, int>& h : mine) {
            // A file per description, or per position in a process when
            // every process opens the same files again.
            std::uint64_t inode = oneFile          ? 0
                                  : separateOpens ? std::uint64_t(h.first)
                                                  : std::uint64_t(h.second);
            descriptors.push_back(
                descriptor(h.first, "/f" + std::to_string(inode), O_RDONLY,
                           object(inode + 1000, S_IFREG | 0644)));
            (*table)[{pid, h.first}] = h.second;
        }
        system.processes.push_back(
            process(pid, i == 0 ? 1 : 100 + (i - 1) / fanOut, std::move(descriptors)));
    }
    // The kernel's order of many opens of one file is nothing like the
    // order they were opened in.
    if (oneFile) {
        std::vector<int> shuffled(std::size_t(next), 0);
        for (int d = 0; d < next; ++d)
            shuffled[std::size_t(d)] = d;
        std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
        for (auto& entry : *table)
            entry.second = shuffled[std::size_t(entry.second)];
    }
    return system;
}

TEST(DescriptionGrouping, ComparisonsPerDescriptor) {
    struct Case {
        const char* what;
        int processes, fanOut, ownFiles;
        bool separateOpens, oneFile;
        double mostPerDescriptor;
        std::size_t descriptions;
    };
    const Case cases[] = {
        // Inherited descriptors: one comparison with the parent's each.
        {"a tree inheriting", 60, 3, 4, false, false, 1.5, 240},
        // Ten processes opening each file separately at position 0: about
        // log2 of ten per descriptor, not the whole group.
        {"separate opens by ten processes", 10, 1, 20, true, false, 4.5, 200},
        // A parent and children opening one file 2000 times each: all of
        // them sorted, in about log2(8000) - 1 comparisons each, with few
        // asked of the parent's descriptors of the same number in vain.
        {"one file opened again and again", 4, 3, 2000, true, true, 12.0, 8000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::map<std::pair<long, int>, int> table;
        SystemFacts system =
            treeSystem(c.processes, c.fanOut, c.ownFiles, c.separateOpens, &table, c.oneFile);
        TableOrder order(table);
        Grouping grouping = groupingOf(system, order);
        EXPECT_EQ(grouping.size(), c.descriptions);
        EXPECT_LE(double(order.calls) / double(table.size()), c.mostPerDescriptor);
        // Asked on several threads, the same grouping.
        TableOrder onThreads(table);
        EXPECT_EQ(groupingOf(system, onThreads, nullptr, 3), grouping);
        EXPECT_EQ(onThreads.calls, order.calls);
    }
}

}  // namespace
