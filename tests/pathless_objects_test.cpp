// Objects without a path as typed facts: what a descriptor's link names,
// noted for a model from the kernel's text, and the descriptor operand's
// object found by them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "file_question.h"
#include "linux/asked_files.h"
#include "linux/pathless_objects.h"
#include "socket_text.h"

namespace {

using vemo::AnonClass;
using vemo::LinuxKind;
using vemo::PathlessKind;
using vemo::PathlessObject;

// When pathless is false, the other expected values are placeholders: the test returns before it
// compares them, so PIPE in such a case says nothing of the link.
struct LinkCase {
    const char* link;
    bool pathless;
    PathlessKind kind;
    AnonClass anonClass;
    std::uint64_t id;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LinkCase. A failing case is then named by its link instead of by a dump of the struct's bytes.
void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.link; }

class PathlessLinks : public testing::TestWithParam<LinkCase> {};

TEST_P(PathlessLinks, Read) {
    PathlessObject object;
    // The row belongs to the caller. It is set before the call and compared before the early
    // return, so a reader that overwrote it would fail for refused links as well as for accepted
    // ones.
    object.row = 7;
    ASSERT_EQ(vemo::readPathlessLink(GetParam().link, &object), GetParam().pathless);
    EXPECT_EQ(object.row, 7u);
    if (!GetParam().pathless)
        return;
    EXPECT_EQ(object.kind, GetParam().kind);
    EXPECT_EQ(object.anonClass, GetParam().anonClass);
    EXPECT_EQ(object.id, GetParam().id);
}

const PathlessKind PIPE = PathlessKind::Pipe, SOCKET = PathlessKind::Socket,
                   ANON = PathlessKind::AnonInode;

// The kernel names some classes in brackets and some without; a class not
// named here is Other, and a number that is none is not known.
INSTANTIATE_TEST_SUITE_P(
    Cases, PathlessLinks,
    testing::Values(LinkCase{"pipe:[31337]", true, PIPE, AnonClass::Other, 31337},
                    LinkCase{"socket:[18446744073709551615]", true, SOCKET, AnonClass::Other,
                             18446744073709551615ull},
                    LinkCase{"socket:[18446744073709551616]", true, SOCKET, AnonClass::Other, 0},
                    LinkCase{"pipe:[12x]", true, PIPE, AnonClass::Other, 0},
                    LinkCase{"pipe:[]", true, PIPE, AnonClass::Other, 0},
                    LinkCase{"anon_inode:[eventfd]", true, ANON, AnonClass::Eventfd, 0},
                    LinkCase{"anon_inode:[eventpoll]", true, ANON, AnonClass::Eventpoll, 0},
                    LinkCase{"anon_inode:inotify", true, ANON, AnonClass::Inotify, 0},
                    LinkCase{"anon_inode:[timerfd]", true, ANON, AnonClass::Timerfd, 0},
                    LinkCase{"anon_inode:[signalfd]", true, ANON, AnonClass::Signalfd, 0},
                    LinkCase{"anon_inode:[pidfd]", true, ANON, AnonClass::Pidfd, 0},
                    LinkCase{"anon_inode:bpf-map", true, ANON, AnonClass::BpfMap, 0},
                    LinkCase{"anon_inode:bpf-prog", true, ANON, AnonClass::BpfProg, 0},
                    LinkCase{"anon_inode:bpf_link", true, ANON, AnonClass::BpfLink, 0},
                    LinkCase{"anon_inode:[io_uring]", true, ANON, AnonClass::IoUring, 0},
                    LinkCase{"anon_inode:[kvm-vm]", true, ANON, AnonClass::Other, 0},
                    LinkCase{"anon_inode:[eventfd", true, ANON, AnonClass::Other, 0},
                    LinkCase{"/tmp/pipe:[1]", false, PIPE, AnonClass::Other, 0},
                    LinkCase{"net:[4026531840]", false, PIPE, AnonClass::Other, 0},
                    LinkCase{"", false, PIPE, AnonClass::Other, 0}));

// One file of the model under test. Its index in ROWS becomes its row in model.files, which is
// what PathlessObject::row refers to; number is a separate value, here one more than the index
// except where it is NONE.
struct Row {
    const char* path;
    LinuxKind kind;
    std::uint32_t number;
};

// A replayed model's rows: the facts come from the links kept and the
// sockets' kept inodes; a named FIFO, a file and a mapping have none.
TEST(PathlessObjects, NotedFromAnImagesRows) {
    // The last two rows are near misses. Row 7 has an anonymous inode's link but the number NONE,
    // and row 8 has such a link but the kind Fifo; neither may yield an object.
    const Row ROWS[] = {
        {"pipe:[31337]", LinuxKind::Fifo, 1},
        {"/run/fifo", LinuxKind::Fifo, 2},
        {"anon_inode:[eventfd]", LinuxKind::AnonInode, 3},
        {"socket:[4711]", LinuxKind::Socket, 4},
        {"state=listen laddr=0.0.0.0:22", LinuxKind::Tcp, 5},
        {"state=listen laddr=0.0.0.0:23", LinuxKind::Tcp, 6},
        {"/srv/a", LinuxKind::Regular, 7},
        {"anon_inode:[eventfd]", LinuxKind::AnonInode, vemo::NONE},
        {"anon_inode:[eventfd]", LinuxKind::Fifo, 9},
    };
    vemo::SnapshotModel model;
    model.convention = vemo::Convention::Linux;
    for (const Row& r : ROWS) {
        vemo::ModelFile file;
        file.number = r.number;
        file.kind = std::uint16_t(r.kind);
        file.path = model.addText(r.path);
        model.files.push_back(file);
    }
    // This has to run before the loop below, which looks for row 4 among the sockets it makes. It
    // also comes before notePathlessObjects, whose expected socket ids include the inode set by
    // hand in between.
    vemo::readSocketsFromText(&model, false);
    // Row 4's inode, as a version 2 image keeps it.
    bool kept = false;
    for (vemo::SocketLink& socket : model.sockets)
        if (socket.row == 4) {
            // Rows 4 and 5 are both listening TCP sockets whose text gives no inode. Setting it on
            // row 4 alone separates the two outcomes: row 4 must come out with id 99 and row 5
            // with id 0.
            socket.inode = 99;
            kept = true;
        }
    // Without this check, a missing entry for row 4 would show up only later, as a wrong id or a
    // wrong count.
    ASSERT_TRUE(kept);
    // An object left over from before, for row 8, which must not have one. It has to be gone
    // afterwards, so noting the objects must replace the list and not append to it.
    model.pathless.push_back(PathlessObject{8, PIPE, AnonClass::Other, 1});
    vemo::notePathlessObjects(&model);

    struct Expected {
        std::uint32_t row;
        PathlessKind kind;
        AnonClass anonClass;
        std::uint64_t id;
    };
    // In ascending row order, since the comparison goes by position. Row 0 takes its id from
    // "pipe:[31337]" and row 3 from "socket:[4711]", while row 2, an eventfd, has no number to
    // give and keeps 0.
    const std::vector<Expected> EXPECTED = {{0, PIPE, AnonClass::Other, 31337},
                                            {2, ANON, AnonClass::Eventfd, 0},
                                            {3, SOCKET, AnonClass::Other, 4711},
                                            {4, SOCKET, AnonClass::Other, 99},
                                            {5, SOCKET, AnonClass::Other, 0}};
    // The loop below indexes model.pathless by the positions of EXPECTED, so a shorter list has to
    // stop the test here.
    ASSERT_EQ(model.pathless.size(), EXPECTED.size());
    for (std::size_t i = 0; i < EXPECTED.size(); ++i) {
        const PathlessObject& o = model.pathless[i];
        EXPECT_EQ(o.row, EXPECTED[i].row) << i;
        EXPECT_EQ(o.kind, EXPECTED[i].kind) << i;
        EXPECT_EQ(o.anonClass, EXPECTED[i].anonClass) << i;
        EXPECT_EQ(o.id, EXPECTED[i].id) << i;
    }
    // Row 1 is the FIFO with a name in the file system: its path is no pipe link, so the lookup
    // must give null and not a neighbouring row's object.
    EXPECT_EQ(model.pathlessOf(1), nullptr);
    EXPECT_EQ(model.pathlessOf(2)->anonClass, AnonClass::Eventfd);
}

// A descriptor operand's object as examined here: an anonymous inode's
// class, a pipe's inode; a namespace's descriptor is no such object and is
// asked as a file by its device and inode.
TEST(PathlessObjects, DescriptorOperandsTyped) {
    if (access("/proc/self/fd", F_OK) != 0)
        GTEST_SKIP() << "no /proc here";
    const int event = eventfd(0, 0);
    const int timer = timerfd_create(CLOCK_MONOTONIC, 0);
    int ends[2];
    ASSERT_GE(event, 0);
    ASSERT_GE(timer, 0);
    ASSERT_EQ(pipe(ends), 0);
    struct stat status;
    // Both ends of a pipe share one inode, and its number is the one in the link "pipe:[N]".
    // Reading it with fstat gives an expected id that does not depend on the code under test.
    ASSERT_EQ(fstat(ends[1], &status), 0);
    std::string error;
    // The paths asked go through /proc/self/fd, so they name this process's own descriptors, which
    // must stay open until the last question has been answered.
    auto asked = [&](const std::string& path) {
        return vemo::examineFile(path, &error).descriptor;
    };
    const vemo::DescriptorObject e = asked("/proc/self/fd/" + std::to_string(event));
    ASSERT_TRUE(e.present) << error;
    EXPECT_EQ(e.object.kind, ANON);
    EXPECT_EQ(e.object.anonClass, AnonClass::Eventfd);
    const vemo::DescriptorObject t = asked("/proc/self/fd/" + std::to_string(timer));
    ASSERT_TRUE(t.present) << error;
    EXPECT_EQ(t.object.anonClass, AnonClass::Timerfd);
    const vemo::DescriptorObject p = asked("/proc/self/fd/" + std::to_string(ends[1]));
    ASSERT_TRUE(p.present) << error;
    EXPECT_EQ(p.object.kind, PIPE);
    EXPECT_EQ(p.object.id, std::uint64_t(status.st_ino));
    const int ns = open("/proc/self/ns/net", O_RDONLY);
    // Where the namespace cannot be opened, these checks are left out and the test still passes.
    // Its link has the form "net:[N]", which the link cases above expect to be refused.
    if (ns >= 0) {
        const vemo::FileQuestion q = vemo::examineFile("/proc/self/fd/" + std::to_string(ns), &error);
        EXPECT_FALSE(q.descriptor.present);
        EXPECT_TRUE(q.identity.known) << error;
        close(ns);
    }
    for (int fd : {event, timer, ends[0], ends[1]})
        close(fd);
}

}  // namespace
