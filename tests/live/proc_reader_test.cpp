// Reading processes and descriptors from a proc file system, here a small
// fake one in a temporary directory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "linux_source.h"
#include "proc_reader.h"

namespace {

using namespace vemo::linuxhost;

// A stat line with the fields the reader takes: comm, ppid and flags.
std::string statLine(long pid, const std::string& comm, long ppid,
                     unsigned long flags = 0x400100) {
    return std::to_string(pid) + " (" + comm + ") S " + std::to_string(ppid) + " 7 77 0 -1 " +
           std::to_string(flags) + " 0 0 0 0 11 22 0 0 20 0 1 0 500 0 0\n";
}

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
    EXPECT_EQ(data.link, path("files/data"));
    EXPECT_EQ(data.flags, 02100000u);
    EXPECT_EQ(data.position, 4u);
    EXPECT_TRUE(data.object.known);
    EXPECT_EQ(data.object.size, 10u);
    EXPECT_TRUE(S_ISREG(data.object.mode));
    const DescriptorFacts& pipe = p.descriptors[1];
    EXPECT_EQ(pipe.fd, 10);
    EXPECT_EQ(pipe.link, "pipe:[4242]");
    EXPECT_EQ(pipe.flags, unsigned(O_WRONLY));
    EXPECT_FALSE(pipe.object.known);
    const DescriptorFacts& named = p.descriptors[2];
    EXPECT_EQ(named.fd, 12);
    EXPECT_EQ(named.flags, unsigned(O_RDWR));
    EXPECT_TRUE(named.object.known);
    EXPECT_EQ(named.object.size, 10u);
    EXPECT_EQ(p.descriptors[3].link, "anon_inode:[eventfd]");
    EXPECT_FALSE(p.descriptors[3].object.known);
    EXPECT_EQ(p.descriptors[4].link, "net:[4026531833]");
    EXPECT_TRUE(p.descriptors[4].object.known);
    EXPECT_EQ(p.descriptors[4].object.size, 2u);

    EXPECT_EQ((std::vector<long>{system.processes[1].pid, system.processes[1].ppid}),
              (std::vector<long>{9, 70000}));
    EXPECT_FALSE(system.processes[1].programKnown);
    EXPECT_EQ(system.processes[1].command, "child of big");
    EXPECT_EQ(system.processes[2].pid, 70000);
    EXPECT_EQ(system.processes[2].program, "/usr/bin/big (deleted)");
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

}  // namespace
