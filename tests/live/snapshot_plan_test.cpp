// From the facts read off a system to the report: descriptors grouped into
// open file descriptions, numbered, laid out as snapshot records and read
// back by the report core.
#include <fcntl.h>
#include <sys/stat.h>

#include <map>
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

// An order that knows which description each descriptor has.
class TableOrder : public DescriptionOrder {
public:
    explicit TableOrder(std::map<std::pair<long, int>, int> descriptionOf)
        : descriptionOf_(std::move(descriptionOf)) {}
    bool compare(long pidA, int fdA, long pidB, int fdB, int* result) override {
        int a = descriptionOf_.at({pidA, fdA});
        int b = descriptionOf_.at({pidB, fdB});
        *result = a < b ? -1 : a > b ? 1 : 0;
        return true;
    }

private:
    std::map<std::pair<long, int>, int> descriptionOf_;
};

// The kernel refuses to tell.
class NoOrder : public DescriptionOrder {
public:
    bool compare(long, int, long, int, int*) override { return false; }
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
    "\t4\t       0 ------ 0x0040 pipe:[7]\n"
    "\t5\t       0 ------ 0x0041 pipe:[7]\n"
    "11\t10\t#3\tshell\n"
    "\t3\t      50 ------ 0x00c0 \\data\\log\n"
    "12\t1\t#0\t\n"
    "\t??? null ???\n"
    "13\t1\t#0\ttool\n" +
    LISTING_HEADER;

TEST(SnapshotPlan, FamilyReport) {
    SystemFacts system = family();
    TableOrder order = familyOrder();
    SnapshotPlan plan;
    ASSERT_TRUE(planSnapshot(system, groupOpenFiles(system, order), &plan));
    EXPECT_EQ(reportOf(plan), reported(FAMILY_REPORT));
}

TEST(SnapshotPlan, RecordsOfTheFamily) {
    SystemFacts system = family();
    TableOrder order = familyOrder();
    SnapshotPlan plan;
    ASSERT_TRUE(planSnapshot(system, groupOpenFiles(system, order), &plan));

    // Handle lists in fd order; none for the unreadable process, an empty
    // one for the process without descriptors.
    typedef std::vector<vemo::USHORT> List;
    ASSERT_EQ(plan.processes.size(), 4u);
    EXPECT_EQ(plan.processes[0].handles, (List{1, 1, 2, 4, 5}));
    EXPECT_EQ(plan.processes[1].handles, (List{1, 3, 4}));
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
                                          {"\\data\\log", 3, 1, 0x00C0},
                                          {"pipe:[7]", 4, 2, 0x0040},
                                          {"pipe:[7]", 5, 1, 0x0041},
                                          {"\\usr\\bin\\shell", 6, 1, 0x0020},
                                          {"\\Apps\\Tool.bin", 7, 1, 0x0020}}));
}

// Holders of each description, as (pid, fd) lists, file by file.
typedef std::vector<std::vector<std::vector<std::pair<long, int>>>> Grouping;

Grouping groupingOf(const SystemFacts& system, DescriptionOrder& order) {
    Grouping grouping;
    for (const OpenFile& file : groupOpenFiles(system, order)) {
        grouping.emplace_back();
        for (const Description& d : file.descriptions) {
            grouping.back().emplace_back();
            for (const DescriptorRef& r : d.holders)
                grouping.back().back().emplace_back(
                    system.processes[r.process].pid,
                    system.processes[r.process].descriptors[r.descriptor].fd);
        }
    }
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

TEST(OpenFileGrouping, KernelOrderDecides) {
    SystemFacts system = threeOpensOfNull();
    TableOrder order({{{20, 0}, 3}, {{20, 1}, 1}, {{20, 2}, 2}, {{21, 0}, 3}});
    EXPECT_EQ(groupingOf(system, order),
              (Grouping{{{{20, 0}, {21, 0}}, {{20, 1}}, {{20, 2}}}}));
}

TEST(OpenFileGrouping, WithoutKernelOrderSameFlagsAndPositionAreOne) {
    SystemFacts system = threeOpensOfNull();
    NoOrder order;
    EXPECT_EQ(groupingOf(system, order),
              (Grouping{{{{20, 0}, {20, 1}, {21, 0}}, {{20, 2}}}}));
}

TEST(OpenFileGrouping, FilesByDeviceAndInodeOrLinkText) {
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
         descriptor(4, "/gone", O_RDONLY)})};
    TableOrder order({{{30, 0}, 1}, {{30, 1}, 2}, {{30, 2}, 3}, {{30, 3}, 4}, {{30, 4}, 5}});
    EXPECT_EQ(groupingOf(system, order), (Grouping{{{{30, 0}}, {{30, 1}}},
                                                   {{{30, 2}}},
                                                   {{{30, 3}}},
                                                   {{{30, 4}}}}));
}

// A process with n descriptors of n different pipes.
SystemFacts pipes(int n, const std::string& program) {
    std::vector<DescriptorFacts> descriptors;
    for (int fd = 0; fd < n; ++fd)
        descriptors.push_back(descriptor(fd, "pipe:[" + std::to_string(fd) + "]", O_RDONLY));
    SystemFacts system;
    system.processes = {process(40, 1, program, std::move(descriptors))};
    return system;
}

TEST(SnapshotPlan, NumbersRunOutAfter65534) {
    NoOrder order;
    SnapshotPlan plan;
    SystemFacts fits = pipes(65534, "");
    EXPECT_TRUE(planSnapshot(fits, groupOpenFiles(fits, order), &plan));
    EXPECT_EQ(plan.files.back().entries[0].sfn, 0xFFFE);
    // The loader's open takes a number too.
    SystemFacts full = pipes(65534, "/bin/x");
    EXPECT_FALSE(planSnapshot(full, groupOpenFiles(full, order), &plan));
}

}  // namespace
