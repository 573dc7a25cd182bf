// Reading processes, threads and descriptors from a proc file system, here
// a small fake one in a temporary directory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "linux_platform.h"
#include "proc_reader.h"

namespace {

using namespace vemo::linuxhost;

// A stat line with the fields the reader takes: state, ppid, session, flags,
// utime, stime, priority; comm as given.
std::string statLine(long pid, const std::string& comm, char state, long ppid,
                     unsigned long flags = 0x400100, long priority = 20) {
    return std::to_string(pid) + " (" + comm + ") " + state + " " + std::to_string(ppid) +
           " 7 77 0 -1 " + std::to_string(flags) + " 0 0 0 0 11 22 0 0 " +
           std::to_string(priority) + " 0 1 0 500 0 0\n";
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

    // A process directory with a stat line, one thread per tid (whose own
    // stat is never read) and the fd and fdinfo directories.
    void process(long pid, const std::string& stat, std::vector<long> tids = {}) {
        std::string p = "proc/" + std::to_string(pid);
        dir(p);
        file(p + "/stat", stat);
        dir(p + "/task");
        for (long tid : tids) {
            dir(p + "/task/" + std::to_string(tid));
            file(p + "/task/" + std::to_string(tid) + "/stat", statLine(tid, "t", 'D', 1, 0, 99));
        }
        dir(p + "/fd");
        dir(p + "/fdinfo");
    }

    std::string root_;
};

TEST_F(FakeProc, ReadsWhatTheReportNeeds) {
    dir("proc");
    dir("files");
    file("files/prog", "#!");
    file("files/data", "0123456789");
    ASSERT_EQ(chmod(path("files/data").c_str(), 0444), 0);

    // A process whose name holds a parenthesis and spaces, with two
    // threads, its program, a file at position 4 and a pipe.
    process(5, statLine(5, "a) (b c", 'R', 1, 0x400100, 30), {6, 5});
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
    // A kernel thread.
    process(2, statLine(2, "kthreadd", 'S', 0, 0x00208040));
    // Identifiers that do not fit: its own, its parent's.
    process(70000, statLine(70000, "big", 'S', 1));
    process(9, statLine(9, "child of big", 'S', 70000));
    // A process that ended after it was listed.
    dir("proc/8");
    // Not a process.
    dir("proc/sys");

    SystemFacts system;
    ASSERT_TRUE(readSystem(path("proc"), &system));
    EXPECT_EQ(system.idsTooLarge, 2u);
    ASSERT_EQ(system.processes.size(), 1u);
    const ProcessFacts& p = system.processes[0];
    EXPECT_EQ(p.pid, 5);
    EXPECT_EQ(p.ppid, 1);
    EXPECT_EQ(p.session, 77);
    EXPECT_EQ(p.program, path("files/prog"));
    EXPECT_TRUE(p.programObject.known);
    EXPECT_EQ(p.programObject.size, 2u);

    ASSERT_EQ(p.threads.size(), 2u);
    EXPECT_EQ(p.threads[0].tid, 5);
    EXPECT_EQ(p.threads[1].tid, 6);
    EXPECT_EQ(p.threads[0].priority, 30);
    EXPECT_EQ(p.threads[0].userTicks, 11u);
    EXPECT_EQ(p.threads[0].systemTicks, 22u);
    EXPECT_EQ(p.threads[0].state, 'R');
    // Other threads are counted, their details not read.
    EXPECT_EQ(p.threads[1].priority, 0);
    EXPECT_EQ(p.threads[1].state, 0);

    EXPECT_TRUE(p.descriptorsReadable);
    ASSERT_EQ(p.descriptors.size(), 3u);
    const DescriptorFacts& data = p.descriptors[0];
    EXPECT_EQ(data.fd, 3);
    EXPECT_EQ(data.link, path("files/data"));
    EXPECT_EQ(data.flags, 02100000u);
    EXPECT_EQ(data.position, 4u);
    EXPECT_TRUE(data.object.known);
    EXPECT_EQ(data.object.size, 10u);
    EXPECT_TRUE(S_ISREG(data.object.mode));
    EXPECT_EQ(data.object.mode & 0777, 0444u);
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
}

TEST_F(FakeProc, OneNoteForProcessesLeftOut) {
    dir("proc");
    process(70000, statLine(70000, "big", 'S', 1));
    process(70001, statLine(70001, "big", 'S', 1));
    std::FILE* notes = std::tmpfile();
    ASSERT_NE(notes, nullptr);
    LinuxPlatform platform(path("proc"), notes);
    vemo::SnapshotPlace place{0, 0};
    std::vector<vemo::UCHAR> buffer(0x20000);
    // Too small first: the note still comes once.
    EXPECT_EQ(platform.querySysState(0x21F, 0, 0, 0, buffer.data(), 40, &place),
              vemo::ERROR_BUFFER_OVERFLOW);
    std::string tooSmall = platform.describeFailure(vemo::ERROR_BUFFER_OVERFLOW);
    EXPECT_EQ(platform.querySysState(0x21F, 0, 0, 0, buffer.data(), 0x20000, &place),
              vemo::NO_ERROR);
    EXPECT_EQ(tooSmall, "the snapshot of this system needs " + std::to_string(place.extent) +
                            " bytes, more than the largest buffer");
    std::rewind(notes);
    char line[200] = "";
    std::string text;
    while (std::fgets(line, sizeof line, notes))
        text += line;
    std::fclose(notes);
    EXPECT_EQ(text, std::string(program_invocation_short_name) +
                        ": processes left out, identifiers above 65535: 2\n");
}

TEST_F(FakeProc, NoProcFileSystem) {
    SystemFacts system;
    EXPECT_FALSE(readSystem(path("nothing"), &system));
}

// A request that fails says why in a sentence, never with a number alone.
TEST_F(FakeProc, FailuresAreSentences) {
    dir("empty");
    dir("proc");
    process(2, statLine(2, "kthreadd", 'S', 0, 0x00208040));
    struct Case {
        std::string root;
        vemo::APIRET rc;
        std::string sentence;
    };
    const Case cases[] = {
        {path("nothing"), ERROR_PATH_NOT_FOUND,
         "cannot read " + path("nothing") + ": No such file or directory"},
        {path("empty"), ERROR_INVALID_DATA,
         path("empty") + " shows no process, not even this one"},
        {path("proc"), ERROR_INVALID_DATA, path("proc") + " shows no process, not even this one"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root);
        LinuxPlatform platform(c.root);
        vemo::SnapshotPlace place{0, 0};
        std::vector<vemo::UCHAR> buffer(0x20000);
        EXPECT_EQ(platform.querySysState(0x21F, 0, 0, 0, buffer.data(), 0x20000, &place), c.rc);
        EXPECT_EQ(platform.describeFailure(c.rc), c.sentence);
    }
}

}  // namespace
