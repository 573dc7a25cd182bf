// The model of the facts read off a Linux system: numbering by first
// holder, handle lists in fd order, and what kind, access, size and path
// each open file shows.
#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "linux_model.h"
#include "system_facts.h"

namespace {

using namespace vemo;
using namespace vemo::linuxhost;
using facts::descriptor;
using facts::listOf;
using facts::object;
using facts::process;

const char* const KIND_WORDS[] = {"UNKN", "REG",  "DIR", "CHR",     "BLK",  "FIFO", "SOCK",
                                  "LINK", "a_inode", "UNIX", "TCP", "TCPv6", "UDP", "UDPv6"};

std::string accessWord(std::uint32_t access) {
    std::string word = "----";
    if (access & ACCESS_READ)
        word[0] = 'r';
    if (access & ACCESS_WRITE)
        word[1] = 'w';
    if (access & ACCESS_APPEND)
        word[2] = 'a';
    if (access & ACCESS_CLOSE_ON_EXEC)
        word[3] = 'c';
    return word;
}

// The model as lines, one per process and one per file, so that a failure
// shows what differs: a list entry as fd:number, a file's identity as
// device:inode, a size not read as ?.
std::vector<std::string> linesOf(const SnapshotModel& model) {
    std::vector<std::string> lines;
    for (const ModelProcess& p : model.processes) {
        std::string line = "process " + std::to_string(p.pid) + " ppid " +
                           std::to_string(p.ppid) + " #" + std::to_string(p.handleCount) +
                           " program " +
                           (p.programPath.present() ? "'" + model.textOf(p.programPath) + "'"
                                                    : "none") +
                           " command '" + model.textOf(p.command) + "'";
        if (!p.hasList) {
            line += " no list";
        } else {
            line += " list";
            for (std::uint32_t i = p.listStart; i < p.listStart + p.listLength; ++i)
                line += " " + std::to_string(model.descriptors.at(i)) + ":" +
                        std::to_string(model.files[model.handles[i]].number);
        }
        lines.push_back(line);
    }
    for (std::size_t row = 0; row < model.files.size(); ++row) {
        const ModelFile& f = model.files[row];
        const FileIdentity& identity = model.identities.at(row);
        lines.push_back("file " + std::to_string(f.number) + " " +
                        (f.kind < sizeof KIND_WORDS / sizeof KIND_WORDS[0] ? KIND_WORDS[f.kind]
                                                                            : "?") +
                        " " + accessWord(f.access) + " " +
                        (f.size == SIZE_UNKNOWN ? "?" : std::to_string(f.size)) + " '" +
                        model.textOf(f.path) + "' " +
                        (identity.known ? std::to_string(identity.device) + ":" +
                                              std::to_string(identity.inode)
                                        : "?"));
    }
    return lines;
}

// Holders as (process index, descriptor index) lists, in any order; every
// descriptor of system in one.
DescriptionGrouping groupingOf(const SystemFacts& system,
                               const std::vector<std::vector<DescriptorRef>>& descriptions) {
    std::vector<std::size_t> first;
    std::size_t count = 0;
    for (const ProcessFacts& p : system.processes) {
        first.push_back(count);
        count += p.descriptors.size();
    }
    std::vector<std::uint32_t> labels(count, NONE);
    for (std::size_t i = 0; i < descriptions.size(); ++i)
        for (const DescriptorRef& r : descriptions[i])
            labels.at(first.at(r.process) + r.descriptor) = std::uint32_t(i);
    for (std::uint32_t label : labels)
        EXPECT_NE(label, NONE) << "a descriptor in no description";
    return numberedByFirstHolder(labels, descriptions.size());
}

const ObjectStat TTY = object(100, S_IFCHR | 0620);
const ObjectStat LOG = object(200, S_IFREG | 0644, 50);

// A shell (10) with a terminal on fds 0 and 1 (dup), a log it appends to
// and both ends of a pipe; its child (11) inherits the terminal (without
// close-on-exec where the parent has it) and the pipe's read end, and opens
// the log again; a process (12) whose program and descriptors cannot be
// read; one (13) without descriptors, running a deleted program.
SystemFacts family() {
    SystemFacts system;
    system.processes = {
        process(10, 1,
                {descriptor(0, "/dev/tty1", O_RDWR | O_CLOEXEC, TTY),
                 descriptor(1, "/dev/tty1", O_RDWR, TTY),
                 descriptor(3, "/data/log", O_WRONLY | O_APPEND, LOG, 50),
                 descriptor(4, "pipe:[7]", O_RDONLY), descriptor(5, "pipe:[7]", O_WRONLY)},
                "/usr/bin/shell", "shell"),
        process(11, 10,
                {descriptor(0, "/dev/tty1", O_RDWR, TTY),
                 descriptor(3, "/data/log", O_RDONLY | O_CLOEXEC, LOG),
                 descriptor(4, "pipe:[7]", O_RDONLY)},
                "/usr/bin/shell", "shell"),
        process(12, 1, {}, "", "cron"),
        process(13, 1, {}, "/Apps/Tool.bin (deleted)", "Tool.bin"),
    };
    system.processes[2].descriptorsReadable = false;
    return system;
}

TEST(LinuxModel, FamilyNumberedByFirstHolder) {
    SystemFacts system = family();
    // The grouping's own order does not matter.
    DescriptionGrouping grouping = groupingOf(system, {{{0, 4}}, {{1, 1}}, {{0, 3}, {1, 2}},
                                               {{0, 0}, {0, 1}, {1, 0}}, {{0, 2}}});
    SnapshotModel model;
    model.text = "left over";
    model.files.resize(3);
    model.identities.resize(2);
    model.descriptors.resize(1);
    fillModel(system, grouping, &model);
    EXPECT_EQ(model.convention, Convention::Linux);
    EXPECT_EQ(linesOf(model),
              (std::vector<std::string>{
                  "process 10 ppid 1 #5 program '/usr/bin/shell' command 'shell' "
                  "list 0:1 1:1 3:2 4:3 5:4",
                  "process 11 ppid 10 #3 program '/usr/bin/shell' command 'shell' list 0:1 3:5 4:3",
                  "process 12 ppid 1 #0 program none command 'cron' no list",
                  "process 13 ppid 1 #0 program '/Apps/Tool.bin (deleted)' command 'Tool.bin' "
                  "list",
                  // Access from the first holder alone.
                  "file 1 CHR rw-c 0 '/dev/tty1' 8:100",
                  "file 2 REG -wa- 50 '/data/log' 8:200",
                  "file 3 FIFO r--- 0 'pipe:[7]' ?",
                  "file 4 FIFO -w-- 0 'pipe:[7]' ?",
                  "file 5 REG r--c 50 '/data/log' 8:200",
              }));
    // Rows are numbers less one, and each process's list is its own span.
    for (std::size_t row = 0; row < model.files.size(); ++row)
        EXPECT_EQ(model.files[row].number, row + 1);
    EXPECT_EQ(model.processes[1].listStart, 5u);
    EXPECT_EQ(model.handles.size(), 8u);
    // The pipe's two descriptions, typed from their links.
    ASSERT_EQ(model.pathless.size(), 2u);
    for (std::uint32_t row : {2u, 3u}) {
        const PathlessObject* pipe = model.pathlessOf(row);
        ASSERT_NE(pipe, nullptr) << row;
        EXPECT_EQ(pipe->kind, PathlessKind::Pipe);
        EXPECT_EQ(pipe->id, 7u);
    }
}

// Nothing narrows what Linux gives: identifiers past 16 bits, sizes past
// 32, more descriptions than a 16-bit number counts and more descriptors
// than a 16-bit count.
TEST(LinuxModel, NoLimitOfTheOldLayout) {
    const int pipes = 70000;
    std::vector<facts::Described> own;
    for (int fd = 0; fd < pipes; ++fd)
        own.push_back(descriptor(fd, "pipe:[" + std::to_string(fd) + "]", O_RDONLY));
    // One more descriptor, a dup of the first.
    own.push_back(descriptor(pipes, "pipe:[0]", O_RDONLY));
    SystemFacts system;
    system.processes = {
        process(4000000, 4000001,
                {descriptor(3, "/big", O_RDONLY, object(1, S_IFREG | 0644, 5368709123ull))},
                "/bin/big", "big"),
        process(4194304, 4000000, own, "/bin/many", "many"),
    };
    std::vector<std::vector<DescriptorRef>> holders{{{0, 0}}};
    for (std::size_t fd = 0; fd < std::size_t(pipes); ++fd)
        holders.push_back({{1, fd}});
    holders[1].push_back({1, std::size_t(pipes)});
    SnapshotModel model;
    fillModel(system, groupingOf(system, holders), &model);

    ASSERT_EQ(model.processes.size(), 2u);
    EXPECT_EQ(model.processes[0].pid, 4000000u);
    EXPECT_EQ(model.processes[0].ppid, 4000001u);
    EXPECT_EQ(model.processes[1].pid, 4194304u);
    EXPECT_EQ(model.files[0].size, 5368709123ull);
    const ModelProcess& many = model.processes[1];
    EXPECT_EQ(many.handleCount, std::uint32_t(pipes + 1));
    ASSERT_EQ(many.listLength, std::uint32_t(pipes + 1));
    ASSERT_EQ(model.files.size(), std::size_t(pipes + 1));
    const ModelFile& last = model.files.back();
    EXPECT_EQ(last.number, std::uint32_t(pipes + 1));
    EXPECT_EQ(model.textOf(last.path), "pipe:[" + std::to_string(pipes - 1) + "]");
    EXPECT_EQ(model.handles[many.listStart + many.listLength - 2], model.files.size() - 1);
    // The dup names the first pipe again, by its own fd.
    EXPECT_EQ(model.handles[many.listStart + many.listLength - 1], 1u);
    ASSERT_EQ(model.descriptors.size(), model.handles.size());
    EXPECT_EQ(model.descriptors.back(), std::uint32_t(pipes));
    EXPECT_EQ(model.identities.size(), model.files.size());
}

// Paths and names are the kernel's bytes, none changed.
TEST(LinuxModel, TextAsGiven) {
    const std::string path = "/Tmp/A\nB\tC\\D \xff\x01";
    const std::string command = "a) (b\n";
    SystemFacts system;
    system.processes = {process(5, 1, {descriptor(0, path, O_RDONLY, object(3, S_IFREG | 0600))},
                                "/opt/My.Tool.v2", command)};
    SnapshotModel model;
    fillModel(system, groupingOf(system, {{{0, 0}}}), &model);
    EXPECT_EQ(model.textOf(model.files[0].path), path);
    EXPECT_EQ(model.textOf(model.processes[0].programPath), "/opt/My.Tool.v2");
    EXPECT_EQ(model.textOf(model.processes[0].command), command);
}

// A socket the tables show reads as its endpoints, one they do not as its
// link; mapped files no descriptor holds follow every held one, with no
// number, in no list.
TEST(LinuxModel, SocketsAndMappedFiles) {
    SystemFacts system;
    system.processes = {process(
        5, 1,
        {descriptor(3, "socket:[77]", O_RDWR), descriptor(4, "socket:[78]", O_RDWR | O_CLOEXEC),
         descriptor(5, PATH_TOO_LONG, O_WRONLY, object(9, S_IFREG | 0600, 12))},
        "/usr/sbin/server", "server")};
    system.sockets[77] = SocketFacts{LinuxKind::Tcp6, "state=listen laddr=[::]:443"};
    MappedFile library;
    library.object = object(40, S_IFREG | 0755, 2000000);
    library.device = 8;
    library.inode = 40;
    library.access = ACCESS_READ;
    library.path = "/usr/lib/libc.so.6";
    MappedFile unexamined;
    unexamined.device = 3;
    unexamined.inode = 41;
    unexamined.access = ACCESS_READ | ACCESS_WRITE;
    unexamined.path = "/dev/shm/pool (deleted)";
    system.mapped = {library, unexamined};
    SnapshotModel model;
    fillModel(system, groupingOf(system, {{{0, 0}}, {{0, 1}}, {{0, 2}}}), &model);
    EXPECT_EQ(linesOf(model),
              (std::vector<std::string>{
                  "process 5 ppid 1 #3 program '/usr/sbin/server' command 'server' "
                  "list 3:1 4:2 5:3",
                  "file 1 TCPv6 rw-- 0 'state=listen laddr=[::]:443' ?",
                  "file 2 SOCK rw-c 0 'socket:[78]' ?",
                  "file 3 REG -w-- 12 '(path too long)' 8:9",
                  "file 4294967295 REG r--- 2000000 '/usr/lib/libc.so.6' 8:40",
                  "file 4294967295 REG rw-- ? '/dev/shm/pool (deleted)' 3:41",
              }));
}

TEST(LinuxModel, KindOfEachObject) {
    struct Case {
        std::string link;
        ObjectStat object;
        LinuxKind kind;
    };
    const Case cases[] = {
        {"/data/f", object(1, S_IFREG | 0644), LinuxKind::Regular},
        {"/data", object(1, S_IFDIR | 0755), LinuxKind::Directory},
        {"/dev/null", object(1, S_IFCHR | 0666), LinuxKind::CharDevice},
        {"/dev/sda", object(1, S_IFBLK | 0660), LinuxKind::BlockDevice},
        {"/run/fifo", object(1, S_IFIFO | 0600), LinuxKind::Fifo},
        {"/run/socket", object(1, S_IFSOCK | 0777), LinuxKind::Socket},
        // A link opened itself (O_PATH | O_NOFOLLOW).
        {"/data/link", object(1, S_IFLNK | 0777), LinuxKind::Link},
        {"/data/gone", ObjectStat(), LinuxKind::Unknown},
        {"/data/odd", object(1, 0644), LinuxKind::Unknown},
        // The link text says the kind, whatever the examination said.
        {"pipe:[7]", ObjectStat(), LinuxKind::Fifo},
        {"socket:[8]", ObjectStat(), LinuxKind::Socket},
        {"anon_inode:[eventfd]", ObjectStat(), LinuxKind::AnonInode},
        {"anon_inode:inotify", object(1, S_IFREG | 0600), LinuxKind::AnonInode},
        // Other objects without a path go by their examination.
        {"net:[4026531833]", object(1, S_IFREG | 0444), LinuxKind::Regular},
        {"net:[4026531833]", ObjectStat(), LinuxKind::Unknown},
        {"pipe", object(1, S_IFREG | 0444), LinuxKind::Regular},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kindOf(listOf({descriptor(3, c.link, O_RDONLY, c.object)})[0]), c.kind) << c.link;
}

TEST(LinuxModel, AccessFromFlags) {
    struct Case {
        unsigned flags;
        const char* access;
    };
    const Case cases[] = {
        {O_RDONLY, "r---"},
        {O_WRONLY, "-w--"},
        {O_RDWR, "rw--"},
        {O_WRONLY | O_APPEND, "-wa-"},
        {O_RDONLY | O_CLOEXEC, "r--c"},
        {O_RDWR | O_APPEND | O_CLOEXEC, "rwac"},
        // Flags without a column change nothing.
        {O_RDONLY | O_NONBLOCK | O_LARGEFILE | O_DIRECTORY | O_SYNC, "r---"},
        // Neither reads nor writes.
        {O_PATH, "----"},
        {O_PATH | O_CLOEXEC, "---c"},
        {O_ACCMODE, "----"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(accessWord(accessOf(c.flags)), c.access) << std::oct << c.flags;
}

// Each process's user; each user's name once in the text, its processes
// sharing its bytes; a user without a name, and one not known.
TEST(LinuxModel, Users) {
    SystemFacts system;
    system.processes = {process(5, 1, {}, "/bin/a", "a"), process(6, 1, {}, "/bin/b", "b"),
                        process(7, 1, {}, "/bin/c", "c"), process(8, 1, {}, "/bin/d", "d"),
                        process(9, 1, {}, "/bin/e", "e")};
    const std::uint32_t uids[] = {1000, 4000000000u, 1000, NONE, 0};
    for (std::size_t i = 0; i < 5; ++i)
        system.processes[i].uid = uids[i];
    system.users[1000] = UserName{true, "ann"};
    system.users[0] = UserName{true, "root"};
    system.users[4000000000u] = UserName{};
    SnapshotModel model;
    fillModel(system, groupingOf(system, {}), &model);
    ASSERT_EQ(model.users.size(), 5u);
    std::vector<std::string> shown;
    for (std::uint32_t row = 0; row < 5; ++row) {
        const ProcessUser& user = model.users[row];
        shown.push_back(std::to_string(user.uid) + " " +
                        (user.name.present() ? model.textOf(user.name) : "-"));
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"1000 ann", "4000000000 -", "1000 ann",
                                               "4294967295 -", "0 root"}));
    EXPECT_EQ(model.users[0].name.start, model.users[2].name.start);
    EXPECT_EQ(model.text.find("ann"), model.text.rfind("ann"));
}

}  // namespace
