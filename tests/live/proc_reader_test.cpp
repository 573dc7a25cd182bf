// Reading processes and descriptors from a proc file system, here a small
// fake one in a temporary directory.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "kernel_order.h"
#include "linux_lines.h"
#include "linux_source.h"
#include "memory_maps.h"
#include "proc_reader.h"
#include "proc_files.h"

namespace {

using namespace vemo::linuxhost;

// A stat line with the fields the reader takes: comm, state, ppid, flags
// and the number of threads.
std::string statLine(long pid, const std::string& comm, long ppid,
                     unsigned long flags = 0x400100, char state = 'S', int threads = 1) {
    return std::to_string(pid) + " (" + comm + ") " + state + " " + std::to_string(ppid) +
           " 7 77 0 -1 " + std::to_string(flags) + " 0 0 0 0 11 22 0 0 20 0 " +
           std::to_string(threads) + " 0 500 0 0\n";
}

// Which descriptor table each task has.
class FakeTables : public TableOrder {
public:
    explicit FakeTables(std::map<long, int> tableOf) : tableOf_(std::move(tableOf)) {}
    Comparison compare(long a, long b) override {
        ++calls;
        if (!tableOf_.count(a) || !tableOf_.count(b))
            return Comparison::Gone;
        int x = tableOf_[a], y = tableOf_[b];
        return x < y ? Comparison::Before : x > y ? Comparison::After : Comparison::Same;
    }
    int calls = 0;

private:
    std::map<long, int> tableOf_;
};

class FakeProc : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vemo-proc.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
    }
    void TearDown() override {
        std::string command = "rm -rf '" + root_ + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }

    std::string path(const std::string& relative) const { return root_ + "/" + relative; }
    void dir(const std::string& relative) { ASSERT_EQ(mkdir(path(relative).c_str(), 0755), 0); }
    void file(const std::string& relative, const std::string& content) {
        std::ofstream(path(relative)) << content;
    }
    void link(const std::string& relative, const std::string& target) {
        ASSERT_EQ(symlink(target.c_str(), path(relative).c_str()), 0);
    }

    // A process directory with a stat line and the fd and fdinfo
    // directories.
    void process(long pid, const std::string& stat, const std::string& root = "proc") {
        std::string p = root + "/" + std::to_string(pid);
        dir(p);
        file(p + "/stat", stat);
        dir(p + "/fd");
        dir(p + "/fdinfo");
    }

    std::string root_;
};

TEST_F(FakeProc, ReadsWhatTheModelNeeds) {
    dir("proc");
    dir("files");
    file("files/prog", "#!");
    file("files/data", "0123456789");

    // A process whose name holds parentheses and spaces, with its program,
    // a file at position 4 and a pipe.
    process(5, statLine(5, "a) (b c", 1));
    link("proc/5/exe", path("files/prog"));
    link("proc/5/fd/3", path("files/data"));
    file("proc/5/fdinfo/3", "pos:\t4\nflags:\t02100000\nmnt_id:\t30\n");
    link("proc/5/fd/10", "pipe:[4242]");
    file("proc/5/fdinfo/10", "pos:\t0\nflags:\t01\nmnt_id:\t14\n");
    // A file fdinfo names by mount and inode: examined once all is read.
    link("proc/5/fd/12", path("files/data"));
    file("proc/5/fdinfo/12", "pos:\t0\nflags:\t02\nmnt_id:\t30\nino:\t99\n");
    // A descriptor closed between listing and reading: no fdinfo.
    link("proc/5/fd/11", path("files/data"));
    // Objects without a path: one that says its kind in its link is never
    // examined (here it could be), any other is.
    link("proc/5/fd/13", "anon_inode:[eventfd]");
    file("proc/5/fd/anon_inode:[eventfd]", "");
    file("proc/5/fdinfo/13", "pos:\t0\nflags:\t02\nmnt_id:\t15\nino:\t7\n");
    link("proc/5/fd/14", "net:[4026531833]");
    file("proc/5/fd/net:[4026531833]", "ns");
    file("proc/5/fdinfo/14", "pos:\t0\nflags:\t0\nmnt_id:\t4\nino:\t4026531833\n");
    // A kernel thread.
    process(2, statLine(2, "kthreadd", 0, 0x00208040));
    // Identifiers past 16 bits, its own and its parent's; a program that
    // was deleted; no program at all.
    process(70000, statLine(70000, "big", 1));
    link("proc/70000/exe", "/usr/bin/big (deleted)");
    process(9, statLine(9, "child of big", 70000));
    // A process that ended after it was listed.
    dir("proc/8");
    // Not a process.
    dir("proc/sys");

    SystemFacts system;
    ASSERT_TRUE(readSystem(path("proc"), &system));
    ASSERT_EQ(system.processes.size(), 3u);
    const ProcessFacts& p = system.processes[0];
    EXPECT_EQ(p.pid, 5);
    EXPECT_EQ(p.ppid, 1);
    EXPECT_EQ(p.command, "a) (b c");
    EXPECT_TRUE(p.programKnown);
    EXPECT_EQ(p.program, path("files/prog"));

    EXPECT_TRUE(p.descriptorsReadable);
    ASSERT_EQ(p.descriptors.size(), 5u);
    const DescriptorFacts& data = p.descriptors[0];
    EXPECT_EQ(data.fd, 3);
    EXPECT_EQ(p.descriptors.linkOf(data), path("files/data"));
    EXPECT_EQ(data.flags, 02100000u);
    EXPECT_EQ(data.position, 4u);
    EXPECT_TRUE(data.object.known);
    EXPECT_EQ(data.object.size, 10u);
    EXPECT_TRUE(S_ISREG(data.object.mode));
    const DescriptorFacts& pipe = p.descriptors[1];
    EXPECT_EQ(pipe.fd, 10);
    EXPECT_EQ(p.descriptors.linkOf(pipe), "pipe:[4242]");
    EXPECT_EQ(pipe.flags, unsigned(O_WRONLY));
    EXPECT_FALSE(pipe.object.known);
    const DescriptorFacts& named = p.descriptors[2];
    EXPECT_EQ(named.fd, 12);
    EXPECT_EQ(named.flags, unsigned(O_RDWR));
    EXPECT_TRUE(named.object.known);
    EXPECT_EQ(named.object.size, 10u);
    EXPECT_EQ(p.descriptors.linkOf(3), "anon_inode:[eventfd]");
    EXPECT_FALSE(p.descriptors[3].object.known);
    EXPECT_EQ(p.descriptors.linkOf(4), "net:[4026531833]");
    EXPECT_TRUE(p.descriptors[4].object.known);
    EXPECT_EQ(p.descriptors[4].object.size, 2u);

    EXPECT_EQ((std::vector<long>{system.processes[1].pid, system.processes[1].ppid}),
              (std::vector<long>{9, 70000}));
    EXPECT_FALSE(system.processes[1].programKnown);
    EXPECT_EQ(system.processes[1].command, "child of big");
    EXPECT_EQ(system.processes[2].pid, 70000);
    EXPECT_EQ(system.processes[2].program, "/usr/bin/big (deleted)");
}

// The effective user id, the second of status's "Uid:" line, and the
// names of the users, each looked up once; a process without a status has
// no user.
TEST_F(FakeProc, ReadsTheEffectiveUser) {
    auto status = [](const std::string& uids) {
        return "Name:\tx\nUmask:\t0022\nState:\tS (sleeping)\nTgid:\t5\nNgid:\t0\nPid:\t5\n"
               "PPid:\t1\nTracerPid:\t0\nUid:\t" + uids + "\nGid:\t0\t0\t0\t0\n";
    };
    dir("proc");
    process(5, statLine(5, "setuid", 1));
    file("proc/5/status", status("0\t65534\t0\t65534"));
    process(6, statLine(6, "other", 1));
    file("proc/6/status", status("65534\t0\t65534\t0"));
    process(7, statLine(7, "no name", 1));
    file("proc/7/status", status("4000000000\t4000000000\t4000000000\t4000000000"));
    process(8, statLine(8, "no status", 1));
    process(9, statLine(9, "no uid line", 1));
    file("proc/9/status", "Name:\tx\n");

    SystemFacts system;
    ASSERT_TRUE(readSystem(path("proc"), &system));
    ASSERT_EQ(system.processes.size(), 5u);
    std::vector<std::uint32_t> uids;
    for (const ProcessFacts& p : system.processes)
        uids.push_back(p.uid);
    EXPECT_EQ(uids, (std::vector<std::uint32_t>{65534, 0, 4000000000u, vemo::NONE, vemo::NONE}));
    ASSERT_EQ(system.users.size(), 3u);
    const passwd* nobody = getpwuid(65534);
    EXPECT_EQ(system.users[65534].known, nobody != nullptr);
    if (nobody) {
        EXPECT_EQ(system.users[65534].name, nobody->pw_name);
    }
    EXPECT_EQ(system.users[0].known, getpwuid(0) != nullptr);
    EXPECT_FALSE(system.users[4000000000u].known);
}

TEST_F(FakeProc, LinkKinds) {
    struct Case {
        const char* link;
        LinkKind kind;
    };
    const Case cases[] = {
        {"/dev/null", LinkKind::Path},
        {"/memfd:x (deleted)", LinkKind::Path},
        {"pipe:[7]", LinkKind::Pipe},
        {"socket:[8]", LinkKind::Socket},
        {"anon_inode:[eventfd]", LinkKind::AnonInode},
        {"anon_inode:inotify", LinkKind::AnonInode},
        {"net:[4026531833]", LinkKind::Other},
        {"pipe:", LinkKind::Other},
        {"", LinkKind::Other},
    };
    for (const Case& c : cases)
        EXPECT_EQ(linkKind(c.link), c.kind) << c.link;
}

TEST_F(FakeProc, NoProcFileSystem) {
    SystemFacts system;
    EXPECT_FALSE(readSystem(path("nothing"), &system));
}

// A snapshot that cannot be taken says why in a sentence; one that can
// notes nothing when nothing was grouped by flags and position.
TEST_F(FakeProc, FailuresAreSentences) {
    dir("empty");
    dir("kernel");
    process(2, statLine(2, "kthreadd", 0, 0x00208040), "kernel");
    dir("proc");
    process(70000, statLine(70000, "big", 1));
    struct Case {
        std::string root;
        std::string error;
    };
    const Case cases[] = {
        {path("nothing"), "cannot read " + path("nothing") + ": No such file or directory"},
        {path("empty"), path("empty") + " shows no process, not even this one"},
        {path("kernel"), path("kernel") + " shows no process, not even this one"},
        {path("proc"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root);
        std::FILE* notes = std::tmpfile();
        ASSERT_NE(notes, nullptr);
        LinuxSource source(c.root, notes);
        vemo::SnapshotModel model;
        std::string error;
        EXPECT_EQ(source.collect(&model, &error), c.error.empty());
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(model.processes.size(), c.error.empty() ? 1u : 0u);
        EXPECT_EQ(std::ftell(notes), 0L);
        std::fclose(notes);
    }
}

// Threads: one that unshared its table is a row of its own under its
// process, once for all threads that share that table; the others are
// their process. Only a process of several threads is looked at.
TEST_F(FakeProc, ThreadsWithTablesOfTheirOwn) {
    dir("proc");
    dir("files");
    file("files/a", "a");
    file("files/b", "bb");
    process(5, statLine(5, "server", 1, 0x400100, 'S', 4));
    link("proc/5/exe", "/usr/bin/server");
    link("proc/5/fd/3", path("files/a"));
    file("proc/5/fdinfo/3", "pos:\t0\nflags:\t0\n");
    dir("proc/5/task");
    for (const char* tid : {"5", "6", "7", "8"}) {
        std::string task = std::string("proc/5/task/") + tid;
        dir(task);
        file(task + "/stat", statLine(std::atol(tid), std::string("worker ") + tid, 1));
        dir(task + "/fd");
        dir(task + "/fdinfo");
    }
    // 7 and 8 share a table of their own; 6 shares the process's.
    link("proc/5/task/7/fd/3", path("files/a"));
    file("proc/5/task/7/fdinfo/3", "pos:\t0\nflags:\t0\n");
    link("proc/5/task/7/fd/4", path("files/b"));
    file("proc/5/task/7/fdinfo/4", "pos:\t1\nflags:\t02000000\n");
    // One thread alone: its task listing is never read.
    process(9, statLine(9, "single", 1));
    dir("proc/9/task");
    dir("proc/9/task/10");
    file("proc/9/task/10/stat", statLine(10, "never", 9));

    FakeTables tables({{5, 1}, {6, 1}, {7, 2}, {8, 2}, {9, 3}, {10, 4}});
    SystemFacts system;
    ASSERT_TRUE(readSystem(path("proc"), &system, &tables));
    ASSERT_EQ(system.processes.size(), 3u);
    const ProcessFacts& thread = system.processes[1];
    EXPECT_EQ((std::vector<long>{thread.pid, thread.ppid, thread.task}),
              (std::vector<long>{7, 5, 7}));
    EXPECT_EQ(thread.command, "worker 7");
    EXPECT_TRUE(thread.programKnown);
    EXPECT_EQ(thread.program, "/usr/bin/server");
    EXPECT_TRUE(thread.descriptorsReadable);
    ASSERT_EQ(thread.descriptors.size(), 2u);
    EXPECT_EQ(thread.descriptors.linkOf(1), path("files/b"));
    EXPECT_EQ(thread.descriptors[1].position, 1u);
    EXPECT_EQ(system.processes[0].pid, 5);
    EXPECT_EQ(system.processes[0].descriptors.size(), 1u);
    EXPECT_EQ(system.processes[2].pid, 9);
    // 6, 7 and 8 against the process, 8 against 7.
    EXPECT_EQ(tables.calls, 4);
}

// A process whose main thread has exited is read through a living thread:
// its program and its descriptors.
TEST_F(FakeProc, MainThreadExited) {
    dir("proc");
    dir("files");
    file("files/held", "333");
    process(5, statLine(5, "daemon", 1, 0x400100, 'Z', 3));
    dir("proc/5/task");
    for (const char* tid : {"5", "6", "7"}) {
        std::string task = std::string("proc/5/task/") + tid;
        dir(task);
        // The main thread is a zombie, 6 is dead and 7 lives.
        char state = tid[0] == '5' ? 'Z' : tid[0] == '6' ? 'X' : 'S';
        file(task + "/stat", statLine(std::atol(tid), "daemon", 1, 0x400100, state, 3));
        dir(task + "/fd");
        dir(task + "/fdinfo");
    }
    link("proc/5/task/7/exe", "/usr/sbin/daemon");
    link("proc/5/task/7/fd/0", path("files/held"));
    file("proc/5/task/7/fdinfo/0", "pos:\t0\nflags:\t0\n");
    FakeTables tables({{5, 1}, {6, 1}, {7, 1}});
    SystemFacts system;
    ASSERT_TRUE(readSystem(path("proc"), &system, &tables));
    ASSERT_EQ(system.processes.size(), 1u);
    const ProcessFacts& p = system.processes[0];
    EXPECT_EQ((std::vector<long>{p.pid, p.task}), (std::vector<long>{5, 7}));
    EXPECT_EQ(p.program, "/usr/sbin/daemon");
    ASSERT_EQ(p.descriptors.size(), 1u);
    EXPECT_EQ(p.descriptors[0].object.size, 3u);
}

// The device numbers maps shows for a file here.
std::string mapsDevice(const std::string& file, std::uint64_t* inode) {
    struct stat st;
    if (stat(file.c_str(), &st) != 0)
        return "";
    *inode = st.st_ino;
    char text[32];
    std::snprintf(text, sizeof text, "%02x:%02x", major(st.st_dev), minor(st.st_dev));
    return text;
}

// Mapped files no descriptor holds, once each: examined where maps leads
// to the very file; held ones, and mappings of no file, left out.
TEST_F(FakeProc, MappedFiles) {
    dir("proc");
    dir("files");
    file("files/lib.so", "0123456789");
    file("files/held", "h");
    std::uint64_t lib = 0, held = 0;
    std::string device = mapsDevice(path("files/lib.so"), &lib);
    mapsDevice(path("files/held"), &held);
    auto line = [&](const char* range, const char* perms, std::uint64_t inode,
                    const std::string& name) {
        return std::string(range) + " " + perms + " 00000000 " + device + " " +
               std::to_string(inode) + "                   " + name + "\n";
    };
    process(5, statLine(5, "a", 1));
    link("proc/5/fd/3", path("files/held"));
    file("proc/5/fdinfo/3", "pos:\t0\nflags:\t0\n");
    file("proc/5/maps", line("1000-2000", "r--p", lib, path("files/lib.so")) +
                            line("2000-3000", "r-xp", lib, path("files/lib.so")) +
                            line("3000-4000", "rw-s", held, path("files/held")) +
                            "4000-5000 rw-p 00000000 00:00 0 \n" +
                            line("5000-6000", "rw-s", 424242, "/gone/elsewhere (deleted)"));
    process(6, statLine(6, "b", 1));
    file("proc/6/maps", line("1000-2000", "rw-s", lib, path("files/lib.so")));
    SystemFacts system;
    ASSERT_TRUE(readSystem(path("proc"), &system));
    ASSERT_EQ(system.mapped.size(), 2u);
    const MappedFile& first = system.mapped[0];
    EXPECT_EQ(first.path, path("files/lib.so"));
    EXPECT_TRUE(first.object.known);
    EXPECT_EQ(first.object.size, 10u);
    EXPECT_EQ(first.inode, lib);
    // Read by both, written through the second's shared mapping.
    EXPECT_EQ(first.access, vemo::ACCESS_READ | vemo::ACCESS_WRITE);
    const MappedFile& second = system.mapped[1];
    EXPECT_EQ(second.path, "/gone/elsewhere (deleted)");
    EXPECT_FALSE(second.object.known);
    EXPECT_EQ(second.inode, 424242u);
    EXPECT_EQ(second.access, vemo::ACCESS_READ | vemo::ACCESS_WRITE);
}

// Mappings the kernel's walk gave without paths take them from maps: of
// the first task that mapped the file, or where that one maps it no more
// (it has ended, or run another program), of a later one; asked by device
// and inode, only those that may match.
TEST_F(FakeProc, MappedFilesWithoutPaths) {
    dir("proc");
    dir("files");
    file("files/lib.so", "0123456789");
    file("files/other.so", "01");
    std::uint64_t lib = 0, other = 0;
    const std::string device = mapsDevice(path("files/lib.so"), &lib);
    mapsDevice(path("files/other.so"), &other);
    struct stat st;
    ASSERT_EQ(stat(path("files/lib.so").c_str(), &st), 0);
    auto line = [&](const char* range, std::uint64_t inode, const std::string& name) {
        return std::string(range) + " r--p 00000000 " + device + " " + std::to_string(inode) +
               "                   " + name + "\n";
    };
    dir("proc/5");
    file("proc/5/maps", line("3000-4000", other, path("files/other.so")));
    dir("proc/6");
    file("proc/6/maps", line("1000-2000", lib, path("files/lib.so")) +
                            line("3000-4000", other, path("files/other.so")));
    SystemFacts walked;
    for (long pid : {5, 6}) {
        ProcessFacts p;
        p.pid = p.task = pid;
        p.mapped = {MappedObject{st.st_dev, lib, vemo::ACCESS_READ, "1000-2000", ""},
                    MappedObject{st.st_dev, other, vemo::ACCESS_READ, "3000-4000", ""}};
        walked.processes.push_back(p);
    }
    Fd proc(open(path("proc").c_str(), O_RDONLY | O_DIRECTORY));
    ASSERT_GE(proc.get(), 0);

    SystemFacts whole = walked;
    collectMappedFiles(proc.get(), &whole);
    ASSERT_EQ(whole.mapped.size(), 2u);
    EXPECT_EQ(whole.mapped[0].path, path("files/lib.so"));
    EXPECT_TRUE(whole.mapped[0].object.known);
    EXPECT_EQ(whole.mapped[1].path, path("files/other.so"));

    // Examined through map_files, a file the question cannot match goes
    // without its path.
    dir("proc/5/map_files");
    link("proc/5/map_files/1000-2000", path("files/lib.so"));
    link("proc/5/map_files/3000-4000", path("files/other.so"));
    vemo::QuestionScope scope;
    scope.whole = false;
    scope.objects.push_back({st.st_dev, lib});
    SystemFacts asked = walked;
    collectMappedFiles(proc.get(), &asked, scope);
    ASSERT_EQ(asked.mapped.size(), 2u);
    EXPECT_EQ(asked.mapped[0].path, path("files/lib.so"));
    EXPECT_TRUE(asked.mapped[1].object.known);
    EXPECT_EQ(asked.mapped[1].path, "");
}

// Socket endpoints from the reader's own namespace, and from another's
// through a process that holds a socket the first did not show.
TEST_F(FakeProc, SocketEndpoints) {
    dir("proc");
    dir("proc/net");
    dir("proc/self");
    dir("proc/self/ns");
    link("proc/self/ns/net", "net:[1]");
    file("proc/net/unix",
         "Num       RefCount Protocol Flags    Type St Inode Path\n"
         "0000000000000000: 00000002 00000000 00010000 0001 01 101 /run/a b.sock\n"
         "0000000000000000: 00000003 00000000 00000000 0001 03   102\n");
    file("proc/net/tcp",
         "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
         "timeout inode\n"
         "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0  "
         "      0 103 1 0000000000000000 100 0 0 10 0\n");
    // A netlink socket: found, and shown by its own name.
    file("proc/net/netlink",
         "sk               Eth Pid        Groups   Rmem     Wmem     Dump  Locks    Drops    "
         "Inode\n"
         "0000000000000000 0   812        00000000 0        0        0     2        0        "
         "106\n");
    process(5, statLine(5, "here", 1));
    link("proc/5/fd/3", "socket:[101]");
    link("proc/5/fd/4", "socket:[102]");
    link("proc/5/fd/5", "socket:[103]");
    link("proc/5/fd/6", "socket:[106]");
    for (const char* fd : {"3", "4", "5", "6"})
        file(std::string("proc/5/fdinfo/") + fd, "pos:\t0\nflags:\t02\n");
    process(7, statLine(7, "contained", 1));
    dir("proc/7/ns");
    link("proc/7/ns/net", "net:[2]");
    dir("proc/7/net");
    file("proc/7/net/udp6",
         "  sl  local_address                         remote_address                        st "
         "tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode ref pointer drops\n"
         "    0: 00000000000000000000000001000000:0035 00000000000000000000000001000000:A000 01 "
         "00000000:00000000 00:00000000 00000000     0        0 104 2 0000000000000000 0\n");
    link("proc/7/fd/0", "socket:[104]");
    link("proc/7/fd/1", "socket:[105]");
    for (const char* fd : {"0", "1"})
        file(std::string("proc/7/fdinfo/") + fd, "pos:\t0\nflags:\t02\n");

    SystemFacts system;
    ASSERT_TRUE(readSystem(path("proc"), &system));
    std::map<std::uint64_t, std::string> names;
    for (const auto& s : system.sockets)
        names[s.first] = vemo::linuxKindWord(std::uint32_t(s.second.kind)) + std::string(" ") +
                         s.second.name;
    EXPECT_EQ(names, (std::map<std::uint64_t, std::string>{
                         {101, "UNIX state=listen path=/run/a b.sock type=stream"},
                         {102, "UNIX state=connected type=stream"},
                         {103, "TCP state=listen laddr=127.0.0.1:8080"},
                         {104, "UDPv6 state=established laddr=[::1]:53 raddr=[::1]:40960"},
                     }));
}

// An IPv4 client of a dual-stack listener: its end in tcp, the accepted end
// in tcp6 with the addresses mapped. Each is the other's peer.
TEST_F(FakeProc, DualStackConnectionEnds) {
    dir("proc");
    dir("proc/net");
    dir("proc/self");
    dir("proc/self/ns");
    link("proc/self/ns/net", "net:[1]");
    const std::string header =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
        "timeout inode\n";
    // 127.0.0.1:40000 to 127.0.0.1:8080, and back as ::ffff:127.0.0.1.
    file("proc/net/tcp", header +
                             "   0: 0100007F:9C40 0100007F:1F90 01 00000000:00000000 00:00000000 "
                             "00000000     0        0 201 1 0000000000000000 20 4 30 10 -1\n");
    file("proc/net/tcp6",
         header + "   0: 0000000000000000FFFF00000100007F:1F90 0000000000000000FFFF00000100007F:9C40 "
                  "01 00000000:00000000 00:00000000 00000000     0        0 202 1 "
                  "0000000000000000 20 4 30 10 -1\n");
    process(5, statLine(5, "client", 1));
    link("proc/5/fd/3", "socket:[201]");
    file("proc/5/fdinfo/3", "pos:\t0\nflags:\t02\n");
    process(6, statLine(6, "server", 1));
    link("proc/6/fd/3", "socket:[202]");
    file("proc/6/fdinfo/3", "pos:\t0\nflags:\t02\n");

    SystemFacts system;
    ASSERT_TRUE(readSystem(path("proc"), &system));
    ASSERT_EQ(system.sockets.count(201), 1u);
    ASSERT_EQ(system.sockets.count(202), 1u);
    EXPECT_EQ(system.sockets[202].name,
              "state=established laddr=[::ffff:127.0.0.1]:8080 raddr=[::ffff:127.0.0.1]:40000");
    EXPECT_EQ(system.sockets[201].peer, 202u);
    EXPECT_EQ(system.sockets[202].peer, 201u);
}

}  // namespace
