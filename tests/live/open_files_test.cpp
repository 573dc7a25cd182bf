// Descriptors grouped into open file descriptions by the kernel's order,
// here a table's: what is compared, how often, and what churn and refusals
// change.
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <map>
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
        return a < b ? Comparison::Before : a > b ? Comparison::After : Comparison::Same;
    }
    std::atomic<std::size_t> calls{0};

private:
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
                    unsigned* byFlagsAndPosition = nullptr, unsigned threads = 1) {
    DescriptionGrouping grouped = groupDescriptions(system, order, threads);
    Grouping grouping;
    for (const Description& d : grouped.descriptions) {
        grouping.emplace_back();
        for (const DescriptorRef& r : d.holders)
            grouping.back().emplace_back(system.processes[r.process].pid,
                                         system.processes[r.process].descriptors[r.descriptor].fd);
    }
    if (byFlagsAndPosition)
        *byFlagsAndPosition = grouped.processesByFlagsAndPosition;
    return grouping;
}

// Two opens of one file with the same flags at the same position, and a
// third at another position; close-on-exec is not part of the description.
SystemFacts threeOpensOfNull() {
    ObjectStat null = object(5, S_IFCHR | 0666);
    SystemFacts system;
    system.processes = {
        process(20, 1, {descriptor(0, "/dev/null", O_RDONLY, null),
                            descriptor(1, "/dev/null", O_RDONLY | O_CLOEXEC, null),
                            descriptor(2, "/dev/null", O_RDONLY, null, 9)}),
        process(21, 20, {descriptor(0, "/dev/null", O_RDONLY, null)}),
    };
    return system;
}

TEST(DescriptionGrouping, KernelOrderDecides) {
    SystemFacts system = threeOpensOfNull();
    TableOrder order({{{20, 0}, 3}, {{20, 1}, 1}, {{20, 2}, 2}, {{21, 0}, 3}});
    unsigned byFlags = 9;
    EXPECT_EQ(groupingOf(system, order, &byFlags),
              (Grouping{{{20, 0}, {21, 0}}, {{20, 1}}, {{20, 2}}}));
    EXPECT_EQ(byFlags, 0u);
    // The child's descriptor meets its parent's of the same number first;
    // the one at position 9 is compared with nothing.
    EXPECT_EQ(order.calls, 2u);
}

TEST(DescriptionGrouping, WhatIsCompared) {
    // Without the kernel's order, the candidates for one description are
    // all taken as one: they show what could be compared at all.
    SystemFacts system;
    system.processes = {process(
        30, 1,
        {// Two names of one file (hard links) are one file.
         descriptor(0, "/a/one", O_RDONLY, object(1, S_IFREG | 0644)),
         descriptor(1, "/b/other", O_RDONLY, object(1, S_IFREG | 0644)),
         // Objects without a path: by link text, though they share an inode.
         descriptor(2, "anon_inode:[eventfd]", O_RDWR, object(2, S_IFREG | 0600)),
         descriptor(3, "anon_inode:[eventpoll]", O_RDWR, object(2, S_IFREG | 0600)),
         // A path that could not be examined: by its text.
         descriptor(4, "/gone", O_RDONLY),
         // Other flags, another position.
         descriptor(5, "/a/one", O_WRONLY, object(1, S_IFREG | 0644)),
         descriptor(6, "/a/one", O_RDONLY, object(1, S_IFREG | 0644), 1)})};
    NoOrder order;
    unsigned byFlags = 0;
    EXPECT_EQ(groupingOf(system, order, &byFlags),
              (Grouping{{{30, 0}, {30, 1}}, {{30, 2}}, {{30, 3}}, {{30, 4}}, {{30, 5}}, {{30, 6}}}));
    EXPECT_EQ(byFlags, 1u);
}

// A file opened by a stayer (61) three times separately, the first of them
// inherited from its parent (60) or held by an unrelated process (62).
SystemFacts stayerAndOthers() {
    ObjectStat data = object(7, S_IFREG | 0644);
    auto opens = [&data](std::vector<int> fds) {
        std::vector<DescriptorFacts> d;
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
        unsigned byFlagsAndPosition;
    };
    const Case cases[] = {
        {"all compared", {}, {}, {{{60, 0}, {61, 0}}, {{61, 1}}, {{61, 2}}, {{62, 5}}}, 0},
        {"the parent exits: the shared description parts, nothing merges",
         {}, {{60, 0}}, {{{60, 0}}, {{61, 0}}, {{61, 1}}, {{61, 2}}, {{62, 5}}}, 0},
        {"the unrelated holder exits", {}, {{62, 5}},
         {{{60, 0}, {61, 0}}, {{61, 1}}, {{61, 2}}, {{62, 5}}}, 0},
        {"one of the stayer's descriptors is closed", {}, {{61, 1}},
         {{{60, 0}, {61, 0}}, {{61, 1}}, {{61, 2}}, {{62, 5}}}, 0},
        {"the parent may not be compared: it joins its child's by flags and position",
         {60}, {}, {{{60, 0}, {61, 0}}, {{61, 1}}, {{61, 2}}, {{62, 5}}}, 1},
        {"the unrelated holder may not be compared: it joins the group's first",
         {62}, {}, {{{60, 0}, {61, 0}, {62, 5}}, {{61, 1}}, {{61, 2}}}, 1},
        {"nobody may be compared", {60, 61, 62}, {}, {{{60, 0}, {61, 0}, {61, 1}, {61, 2}, {62, 5}}}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SystemFacts system = stayerAndOthers();
        TableOrder order(table, c.refused, c.gone);
        unsigned byFlags = 9;
        EXPECT_EQ(groupingOf(system, order, &byFlags), c.expected);
        EXPECT_EQ(byFlags, c.byFlagsAndPosition);
    }
}

// Tree-shaped systems: process i's parent is (i - 1) / fanOut. Each opens
// ownFiles files of its own and inherits its parent's descriptors, or, with
// separateOpens, opens the same files again at the same descriptors.
SystemFacts treeSystem(int processes, int fanOut, int ownFiles, bool separateOpens,
                       std::map<std::pair<long, int>, int>* table) {
    SystemFacts system;
    // fd and description of each descriptor
    std::vector<std::vector<std::pair<int, int>>> held{std::size_t(processes)};
    int next = 0;
    for (int i = 0; i < processes; ++i) {
        long pid = 100 + i;
        std::vector<DescriptorFacts> descriptors;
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
            std::uint64_t inode = separateOpens ? std::uint64_t(h.first) : std::uint64_t(h.second);
            descriptors.push_back(
                descriptor(h.first, "/f" + std::to_string(inode), O_RDONLY,
                           object(inode + 1000, S_IFREG | 0644)));
            (*table)[{pid, h.first}] = h.second;
        }
        system.processes.push_back(
            process(pid, i == 0 ? 1 : 100 + (i - 1) / fanOut, std::move(descriptors)));
    }
    return system;
}

TEST(DescriptionGrouping, ComparisonsPerDescriptor) {
    struct Case {
        const char* what;
        int processes, fanOut, ownFiles;
        bool separateOpens;
        double mostPerDescriptor;
        std::size_t descriptions;
    };
    const Case cases[] = {
        // Inherited descriptors: one comparison with the parent's each.
        {"a tree inheriting", 60, 3, 4, false, 1.5, 240},
        // Ten processes opening each file separately at position 0: about
        // log2 of ten per descriptor, not the whole group.
        {"separate opens by ten processes", 10, 1, 20, true, 4.5, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::map<std::pair<long, int>, int> table;
        SystemFacts system = treeSystem(c.processes, c.fanOut, c.ownFiles, c.separateOpens, &table);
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
