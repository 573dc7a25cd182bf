// vemo-capture's parts: the snapshot kept with the module-name answers the
// report may ask for, and the output file that is never left half-written.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "capture.h"
#include "live_support.h"
#include "output_file.h"
#include "snapshot_builder.h"
#include "run.h"

namespace {

using fixture::Modules;
using fixture::Process;
using fixture::SnapshotBuilder;

// Each handle named by a process or library record is looked up once in the answers given to the
// platform, and the result is kept whether it succeeded or not.
TEST(Capture, KeepsTheSnapshotAndTheAnswersForNamedHandles) {
    SnapshotBuilder s(0x20000);
    s.addProcess({1, 0, 10, {1}});
    s.addProcess({2, 1, 0, {}});
    // Names handle 10 a second time, after process 1; the expected answers still hold a single
    // entry for it.
    s.addProcess({3, 1, 10, {}});
    s.addProcess({4, 1, 11, {}});
    s.addLibrary(12);
    s.addFile({"\\BIN\\SH", 1});
    // 13 is answered but named by no record.
    Modules modules{{10, {0, "\\bin\\sh"}}, {11, {24, ""}}, {12, {0, "\\lib\\c"}},
                    {13, {0, "\\x"}}};
    vemo::ReplayPlatform platform = s.platform(modules);

    vemo::SnapshotImage image;
    std::string error;
    ASSERT_TRUE(vemo::captureSnapshot(platform, &image, &error)) << error;
    EXPECT_EQ(image.base, 0x20000u);
    EXPECT_EQ(image.buffer, s.bytes());
    // Handle 0 comes from process 2 and has no answer in modules, so it is kept as result 6 with
    // an empty path. Handle 11 keeps its own failure, 24. Handle 13 must be absent.
    Modules expected{{0, {6, ""}}, {10, {0, "\\bin\\sh"}}, {11, {24, ""}}, {12, {0, "\\lib\\c"}}};
    // Compared before the loop, because operator[] below would insert a missing key and change the
    // count.
    ASSERT_EQ(image.modules.size(), expected.size());
    for (const auto& m : expected) {
        EXPECT_EQ(image.modules[m.first].rc, m.second.rc) << m.first;
        EXPECT_EQ(image.modules[m.first].path, m.second.path) << m.first;
    }
}

TEST(Capture, GrowsTheBufferAsTheReportDoes) {
    SnapshotBuilder s(0x10000, 0x30000);
    s.addProcess({1, 0, 0, {}});
    vemo::ReplayPlatform platform = s.platform();
    vemo::SnapshotImage image;
    std::string error;
    ASSERT_TRUE(vemo::captureSnapshot(platform, &image, &error)) << error;
    // The single process record needs far less room, so the length comes from the builder's second
    // argument: 0x30000, or 196608 bytes.
    EXPECT_EQ(image.buffer.size(), 0x30000u);
}

// Answers every snapshot request with result 4 and leaves the buffer untouched, so the base class
// needs no data and is built empty.
class FailingPlatform : public vemo::ReplayPlatform {
public:
    FailingPlatform() : ReplayPlatform({}, 0, {}) {}
    vemo::APIRET querySysState(vemo::ULONG, vemo::ULONG, vemo::PID, vemo::TID, vemo::UCHAR*,
                               vemo::ULONG, vemo::SnapshotPlace*) override {
        return 4;
    }
};

TEST(Capture, FailuresAreOneLine) {
    vemo::SnapshotImage image;
    std::string error;
    FailingPlatform failing;
    EXPECT_FALSE(vemo::captureSnapshot(failing, &image, &error));
    EXPECT_EQ(error, "snapshot request failed with result 4");

    // A library chain that loops.
    SnapshotBuilder s;
    s.addProcess({1, 0, 0, {}});
    vemo::QSADDR library = s.addLibrary(5);
    // Overwrites the start of the library record with the record's own address, so following the
    // chain leads back to the same record. The capture has to notice this and return.
    s.put32(library, library);
    vemo::ReplayPlatform looping = s.platform();
    EXPECT_FALSE(vemo::captureSnapshot(looping, &image, &error));
    EXPECT_NE(error.find("library chain"), std::string::npos) << error;
}

// Names come in readdir's order, unsorted, which is enough for callers that expect exactly one
// entry. Other dot files are kept, so a hidden temporary file left behind would show.
std::vector<std::string> entriesOf(const std::string& directory) {
    std::vector<std::string> names;
    DIR* dir = opendir(directory.c_str());
    while (dirent* e = readdir(dir)) {
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
            names.push_back(e->d_name);
    }
    closedir(dir);
    return names;
}

// Copies the stream buffer whole, keeping white space and newlines. A missing file and an empty
// one both give an empty string.
std::string contentOf(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

TEST(OutputFile, ReplacesTheFileWhole) {
    live::TemporaryDirectory directory;
    std::string name = directory.path() + "/out.img";
    // The temporary stream closes at the end of this statement, so the old content is in place
    // before the write. Being longer than "new", it would leave a tail if it were merely
    // overwritten.
    std::ofstream(name) << "an older and longer content";
    std::string error;
    ASSERT_TRUE(vemo::writeOutputFile(name, {'n', 'e', 'w'}, &error)) << error;
    EXPECT_EQ(contentOf(name), "new");
    EXPECT_EQ(entriesOf(directory.path()), std::vector<std::string>{"out.img"});
    struct stat st;
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    // The mask drops the file type and keeps the permission, set-id and sticky bits: only the
    // owner may read and write.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(OutputFile, FailureLeavesNothingBehind) {
    live::TemporaryDirectory directory;
    std::string error;
    // The name is a directory: the rename fails after the write.
    std::string name = directory.path() + "/taken";
    ASSERT_EQ(mkdir(name.c_str(), 0755), 0);
    // Makes the directory non-empty, so a plain rmdir could not clear the way for the rename
    // either.
    ASSERT_EQ(mkdir((name + "/inside").c_str(), 0755), 0);
    EXPECT_FALSE(vemo::writeOutputFile(name, {'x'}, &error));
    EXPECT_EQ(error, "cannot write " + name + ": Is a directory");
    EXPECT_EQ(entriesOf(directory.path()), std::vector<std::string>{"taken"});

    // Here the parent directory is missing, so the failure comes at creation, before anything is
    // written, and the message names the directory rather than the file.
    EXPECT_FALSE(vemo::writeOutputFile(directory.path() + "/no/such", {'x'}, &error));
    EXPECT_EQ(error, "cannot create a file in " + directory.path() +
                         "/no/: No such file or directory");
}

struct CommandCase {
    std::vector<std::string> args;
    // 2 for a wrong command line, 1 when the arguments are fine but the file cannot be created.
    int status;
    std::string err;
};

TEST(CaptureCommand, UsageAndErrors) {
    const CommandCase cases[] = {
        {{}, 2, "vemo-capture: missing output file (see vemo-capture --help)\n"},
        {{"a", "b"}, 2, "vemo-capture: unexpected argument 'b' (see vemo-capture --help)\n"},
        {{"-o"}, 2, "vemo-capture: unknown option '-o' (see vemo-capture --help)\n"},
        {{""}, 2, "vemo-capture: '' is not a file name (see vemo-capture --help)\n"},
        {{"/nonexistent-vemo/x.img"}, 1,
         "vemo-capture: cannot create a file in /nonexistent-vemo/: No such file or directory\n"},
    };
    for (const CommandCase& c : cases) {
        live::Run run = live::runProgram(VEMO_CAPTURE_PROGRAM, c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
    }
    live::Run help = live::runProgram(VEMO_CAPTURE_PROGRAM, {"--help"});
    EXPECT_EQ(help.status, 0);
    // Searching backwards from position 0 can match only at the very start, so this checks a
    // prefix and leaves the rest of the help text free.
    EXPECT_EQ(help.out.rfind("usage: vemo-capture [--reader=READER] [--] FILE\n", 0), 0u);
}

TEST(CaptureCommand, ToStandardOutput) {
    live::Run run = live::runProgram(VEMO_CAPTURE_PROGRAM, {"-"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // What it wrote replays as a report that shows this process.
    live::TemporaryDirectory directory;
    std::string image = directory.path() + "/moment.img";
    std::ofstream(image, std::ios::binary) << run.out;
    live::Run replay = live::runProgram(VEMO_REPLAY_PROGRAM, {image});
    ASSERT_EQ(replay.status, 0) << replay.err;
    EXPECT_EQ(replay.err, "");
    // This test waits for the capture and so is alive while the snapshot is taken; its own process
    // id must therefore be in the replayed report.
    EXPECT_EQ(live::parseReport(replay.out).processes.count(getpid()), 1u);
}

}  // namespace
