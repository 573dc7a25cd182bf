// From the facts read off a system to the report: descriptors grouped into
// open file descriptions, numbered, laid out as snapshot records and read
// back by the report core.
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <map>
#include <set>
#include <tuple>

#include <gtest/gtest.h>

#include "open_files.h"
#include "replay_platform.h"
#include "run_report.h"
#include "snapshot_layout.h"
#include "snapshot_plan.h"

namespace {

using namespace vemo::linuxhost;
using fixture::LISTING_HEADER;
using fixture::reported;
using fixture::TABLE_HEADER;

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

ObjectStat object(std::uint64_t inode, unsigned mode, std::uint64_t size = 0) {
    ObjectStat o;
    o.known = true;
    o.device = 8;
    o.inode = inode;
    o.mode = mode;
    o.size = size;
    return o;
}

DescriptorFacts descriptor(int fd, const std::string& link, unsigned flags,
                           ObjectStat o = ObjectStat(), std::uint64_t position = 0) {
    return DescriptorFacts{fd, link, flags, position, o};
}

ProcessFacts process(long pid, long ppid, const std::string& program,
                     std::vector<DescriptorFacts> descriptors, std::size_t threads = 1) {
    ProcessFacts p;
    p.pid = pid;
    p.ppid = ppid;
    p.session = 1;
    p.program = program;
    if (!program.empty())
        p.programObject = object(900 + std::uint64_t(pid), S_IFREG | 0755, 4096);
    for (std::size_t t = 0; t < threads; ++t)
        p.threads.push_back(ThreadFacts{pid + long(t), 20, 3, 4, 'S'});
    p.descriptorsReadable = true;
    p.descriptors = std::move(descriptors);
    return p;
}

const ObjectStat TTY = object(100, S_IFCHR | 0620);
const ObjectStat LOG = object(200, S_IFREG | 0644, 50);

// A shell (10) with a terminal on fds 0 and 1 (dup), a log it writes and
// both ends of a pipe; its child (11) inherits the terminal and the pipe's
// read end and opens the log again; a process (12) whose descriptors cannot
// be read; one (13) without descriptors, with three threads.
SystemFacts family() {
    SystemFacts system;
    system.processes = {
        process(10, 1, "/usr/bin/shell",
                {descriptor(0, "/dev/tty1", O_RDWR, TTY), descriptor(1, "/dev/tty1", O_RDWR, TTY),
                 descriptor(3, "/data/log", O_WRONLY | O_APPEND, LOG, 50),
                 descriptor(4, "pipe:[7]", O_RDONLY), descriptor(5, "pipe:[7]", O_WRONLY)}),
        process(11, 10, "/usr/bin/shell",
                {descriptor(0, "/dev/tty1", O_RDWR, TTY),
                 descriptor(3, "/data/log", O_RDONLY | O_CLOEXEC, LOG),
                 descriptor(4, "pipe:[7]", O_RDONLY)}),
        process(12, 1, "", {}),
        process(13, 1, "/Apps/Tool.bin", {}, 3),
    };
    system.processes[2].descriptorsReadable = false;
    return system;
}

TableOrder familyOrder() {
    return TableOrder({{{10, 0}, 1}, {{10, 1}, 1}, {{11, 0}, 1}, {{10, 3}, 2}, {{11, 3}, 3},
                       {{10, 4}, 4}, {{11, 4}, 4}, {{10, 5}, 5}});
}

fixture::Outcome reportOf(const SnapshotPlan& plan) {
    std::vector<vemo::UCHAR> image(std::size_t(snapshotExtent(plan)), 0xEE);
    layOutSnapshot(plan, image.data(), 0x10000);
    std::map<vemo::USHORT, vemo::ModuleAnswer> modules;
    for (const PlannedModule& m : plan.modules)
        modules[m.hmte] = vemo::ModuleAnswer{0, m.name};
    vemo::ReplayPlatform platform(image, 0x10000, modules);
    return fixture::runReport(platform);
}

const std::string FAMILY_REPORT =
    TABLE_HEADER +
    "10\t1\t#5\tshell\n"
    "\t1\t       0 ------ 0x0042 \\dev\\tty1\n"
    "\t2\t      50 ------ 0x0041 \\data\\log\n"
    "\t3\t       0 ------ 0x0040 pipe:[7]\n"
    "\t4\t       0 ------ 0x0041 pipe:[7]\n"
    "11\t10\t#3\tshell\n"
    "\t5\t      50 ------ 0x00c0 \\data\\log\n"
    "12\t1\t#0\t\n"
    "\t??? null ???\n"
    "13\t1\t#0\ttool\n" +
    LISTING_HEADER;

TEST(SnapshotPlan, FamilyReport) {
    SystemFacts system = family();
    TableOrder order = familyOrder();
    SnapshotPlan plan;
    LeftOut leftOut;
    planSnapshot(system, groupDescriptions(system, order), &plan, &leftOut);
    EXPECT_FALSE(leftOut.any());
    EXPECT_EQ(reportOf(plan), reported(FAMILY_REPORT));
}

TEST(SnapshotPlan, RecordsOfTheFamily) {
    SystemFacts system = family();
    TableOrder order = familyOrder();
    SnapshotPlan plan;
    LeftOut leftOut;
    planSnapshot(system, groupDescriptions(system, order), &plan, &leftOut);

    // Numbers in process order, then fd order; handle lists in fd order; none for the unreadable process, an empty
    // one for the process without descriptors.
    typedef std::vector<vemo::USHORT> List;
    ASSERT_EQ(plan.processes.size(), 4u);
    EXPECT_EQ(plan.processes[0].handles, (List{1, 1, 2, 3, 4}));
    EXPECT_EQ(plan.processes[1].handles, (List{1, 5, 3}));
    EXPECT_FALSE(plan.processes[2].hasHandleList);
    EXPECT_TRUE(plan.processes[3].hasHandleList);
    EXPECT_EQ(plan.processes[3].handles, List{});
    EXPECT_EQ(plan.processes[3].threads.size(), 3u);

    // One program file, one handle; no program, handle 0.
    EXPECT_EQ((std::vector<vemo::USHORT>{plan.processes[0].hMte, plan.processes[1].hMte,
                                          plan.processes[2].hMte, plan.processes[3].hMte}),
              (std::vector<vemo::USHORT>{1, 1, 0, 2}));
    ASSERT_EQ(plan.modules.size(), 2u);
    EXPECT_EQ(plan.modules[1].name, "\\Apps\\Tool.bin");

    // refcnt counts the descriptors of a description; the loader's entries
    // come last, read-only and deny-write.
    std::vector<std::tuple<std::string, vemo::USHORT, vemo::USHORT, vemo::USHORT>> entries;
    for (const PlannedFile& f : plan.files) {
        ASSERT_EQ(f.entries.size(), 1u);
        entries.emplace_back(f.name, f.entries[0].sfn, f.entries[0].refcnt, f.entries[0].mode);
    }
    EXPECT_EQ(entries, (decltype(entries){{"\\dev\\tty1", 1, 3, 0x0042},
                                          {"\\data\\log", 2, 1, 0x0041},
                                          {"pipe:[7]", 3, 2, 0x0040},
                                          {"pipe:[7]", 4, 1, 0x0041},
                                          {"\\data\\log", 5, 1, 0x00C0},
                                          {"\\usr\\bin\\shell", 6, 1, 0x0020},
                                          {"\\Apps\\Tool.bin", 7, 1, 0x0020}}));
}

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
        process(20, 1, "", {descriptor(0, "/dev/null", O_RDONLY, null),
                            descriptor(1, "/dev/null", O_RDONLY | O_CLOEXEC, null),
                            descriptor(2, "/dev/null", O_RDONLY, null, 9)}),
        process(21, 20, "", {descriptor(0, "/dev/null", O_RDONLY, null)}),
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
        30, 1, "",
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
    system.processes = {process(60, 1, "", opens({0})), process(61, 60, "", opens({0, 1, 2})),
                        process(62, 1, "", opens({5}))};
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
            process(pid, i == 0 ? 1 : 100 + (i - 1) / fanOut, "", std::move(descriptors)));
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

// A process with n descriptors of n different pipes, numbered from first.
ProcessFacts pipes(long pid, int n, int first = 0) {
    std::vector<DescriptorFacts> descriptors;
    for (int fd = 0; fd < n; ++fd)
        descriptors.push_back(
            descriptor(fd, "pipe:[" + std::to_string(first + fd) + "]", O_RDONLY));
    return process(pid, 1, "/bin/x", std::move(descriptors));
}

// A process with n descriptors of one pipe end.
ProcessFacts dups(long pid, int n) {
    std::vector<DescriptorFacts> descriptors;
    for (int fd = 0; fd < n; ++fd)
        descriptors.push_back(descriptor(fd, "pipe:[1]", O_RDONLY));
    return process(pid, 1, "/bin/x", std::move(descriptors));
}

// Past the layout's limits, the first processes keep their lists whole and
// every process is still planned.
TEST(SnapshotPlan, WhatFitsTheLimits) {
    struct Case {
        const char* what;
        std::vector<ProcessFacts> processes;
        std::vector<std::size_t> listed;
        unsigned descriptions, unnumbered, beyondList;
        std::size_t loaderEntries;
        const char* note;
    };
    const Case cases[] = {
        {"the numbers and the loader's entry just fit", {pipes(40, 65533)}, {65533}, 0, 0, 0, 1, ""},
        {"numbers run out in the second process",
         {pipes(40, 65000), pipes(41, 600, 65000), pipes(42, 3, 65533)},
         {65000, 534, 1}, 66, 68, 0, 0,
         "left out past the snapshot's limits: 66 open file descriptions beyond the 65534 "
         "numbered (68 descriptors), 0 descriptors beyond the 65535 a process lists"},
        {"one process past the count of a handle list",
         {dups(40, 65536), pipes(41, 1, 2)}, {65535, 1}, 0, 0, 1, 1,
         "left out past the snapshot's limits: 0 open file descriptions beyond the 65534 "
         "numbered (0 descriptors), 1 descriptors beyond the 65535 a process lists"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SystemFacts system;
        system.processes = c.processes;
        NoOrder order;
        SnapshotPlan plan;
        LeftOut leftOut;
        planSnapshot(system, groupDescriptions(system, order), &plan, &leftOut);
        std::vector<std::size_t> listed;
        for (const PlannedProcess& p : plan.processes)
            listed.push_back(p.handles.size());
        EXPECT_EQ(listed, c.listed);
        EXPECT_EQ(leftOut.descriptions, c.descriptions);
        EXPECT_EQ(leftOut.descriptorsUnnumbered, c.unnumbered);
        EXPECT_EQ(leftOut.descriptorsBeyondList, c.beyondList);
        EXPECT_EQ(leftOut.any() ? leftOutNote(leftOut) : "", c.note);
        // Numbered from 1 with none skipped.
        EXPECT_LE(plan.files.size(), std::size_t(LARGEST_SFN));
        EXPECT_EQ(plan.files.back().entries[0].sfn, plan.files.size());
        EXPECT_EQ(plan.modules.size(), 1u);
        EXPECT_EQ(plan.processes.back().hMte, 1u);
        std::size_t loader = 0;
        for (const PlannedFile& f : plan.files)
            loader += f.entries[0].mode == 0x0020 ? 1 : 0;
        EXPECT_EQ(loader, c.loaderEntries);
    }
}

}  // namespace
