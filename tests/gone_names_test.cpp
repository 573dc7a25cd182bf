// Names gone: the platform reads the kernel's mark once, and the core
// answers from the fact, not the text.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "file_question.h"
#include "linux/asked_files.h"
#include "linux/gone_names.h"
#include "linux_lines.h"

namespace {

using vemo::NONE;

struct MarkCase {
    const char* name;
    std::string path;
    std::uint32_t nameLength;
};

class MarkedPaths : public ::testing::TestWithParam<MarkCase> {};

TEST_P(MarkedPaths, NameEndsWhereTheMarkBegins) {
    const std::string& path = GetParam().path;
    EXPECT_EQ(vemo::nameLengthBeforeMark(path.data(), path.size()), GetParam().nameLength);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MarkedPaths,
    ::testing::Values(MarkCase{"Marked", "/tmp/a (deleted)", 6},
                      MarkCase{"Unmarked", "/tmp/a", NONE},
                      MarkCase{"MarkInTheMiddle", "/tmp/a (deleted)/b", NONE},
                      MarkCase{"MarkTwiceDropsOne", "/a (deleted) (deleted)", 12},
                      MarkCase{"MarkAlone", " (deleted)", 0},
                      MarkCase{"MarkWithoutItsSpace", "/a(deleted)", NONE},
                      MarkCase{"Empty", "", NONE}),
    [](const ::testing::TestParamInfo<MarkCase>& info) { return info.param.name; });

vemo::SnapshotModel markedModel() {
    vemo::SnapshotModel model;
    model.convention = vemo::Convention::Linux;
    for (const char* path : {"/kept", "/gone (deleted)", "/also gone (deleted)"}) {
        vemo::ModelFile file;
        file.number = std::uint32_t(model.files.size() + 1);
        file.path = model.addText(path);
        model.files.push_back(file);
    }
    vemo::ModelProcess process;
    process.programPath = model.addText("/opt/bin/tool (deleted)");
    process.command = model.addText("tool");
    model.processes.push_back(process);
    return model;
}

TEST(GoneNames, NotedForFilesAndProgramsAndAnsweredFromTheFact) {
    vemo::SnapshotModel model = markedModel();
    // Without the fact the core takes every name as kept, mark or not.
    EXPECT_TRUE(vemo::deletedFiles(model).empty());
    std::string shown;
    vemo::appendProcessName(&shown, model, model.processes[0]);
    EXPECT_EQ(shown, "tool (deleted)");

    vemo::noteGoneNames(&model);
    EXPECT_EQ(vemo::deletedFiles(model), (std::vector<std::uint32_t>{1, 2}));
    shown.clear();
    vemo::appendProcessName(&shown, model, model.processes[0]);
    EXPECT_EQ(shown, "tool");
    // The text stays as the kernel gave it.
    EXPECT_EQ(model.textOf(model.files[1].path), "/gone (deleted)");

    // Noted again, facts of names since restored do not linger.
    model.files[1].path = model.addText("/gone");
    model.processes[0].programPath = vemo::TextRef();
    vemo::noteGoneNames(&model);
    EXPECT_EQ(vemo::deletedFiles(model), (std::vector<std::uint32_t>{2}));
    EXPECT_EQ(model.processes[0].programNameLength, NONE);
}

// A descriptor operand's object comes typed from its examination.
TEST(AskedDescriptors, PipesAndSocketsTypedWhereExamined) {
    if (access("/proc/self/fd", F_OK) != 0)
        GTEST_SKIP() << "no /proc here";
    int pipeEnds[2], socketEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, socketEnds), 0);
    struct stat pipeStatus, socketStatus;
    ASSERT_EQ(fstat(pipeEnds[0], &pipeStatus), 0);
    ASSERT_EQ(fstat(socketEnds[0], &socketStatus), 0);
    struct Expected {
        int fd;
        vemo::PathlessKind kind;
        std::uint64_t inode;
    };
    const vemo::PathlessKind PIPE = vemo::PathlessKind::Pipe, SOCKET = vemo::PathlessKind::Socket;
    for (const Expected& e : {Expected{pipeEnds[0], PIPE, pipeStatus.st_ino},
                              Expected{pipeEnds[1], PIPE, pipeStatus.st_ino},
                              Expected{socketEnds[0], SOCKET, socketStatus.st_ino}}) {
        std::string error;
        const vemo::FileQuestion question =
            vemo::examineFile("/proc/self/fd/" + std::to_string(e.fd), &error);
        ASSERT_TRUE(question.descriptor.present) << e.fd << ": " << error;
        EXPECT_EQ(question.descriptor.object.kind, e.kind) << e.fd;
        EXPECT_EQ(question.descriptor.object.id, e.inode) << e.fd;
    }
    for (int fd : {pipeEnds[0], pipeEnds[1], socketEnds[0], socketEnds[1]})
        close(fd);
}

}  // namespace
