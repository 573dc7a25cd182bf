// What changed between two snapshots, on small models written out here:
// each case's whole answer as the text writes it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "answer_json.h"
#include "change_output.h"
#include "changes.h"
#include "snapshot_model.h"

namespace {

using vemo::HoldingKind;
using vemo::SnapshotModel;

// A file's place in the vector is its row; modelOf numbers it row + 1, so /c at row 2 prints as
// DESC 3.
struct FileRow {
    std::string path;
    std::uint64_t inode;  // on device 1
};

struct ProcessRow {
    std::uint32_t pid, ppid;
    std::uint64_t start;
    std::string program;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> fds;  // descriptor, file row
    std::vector<std::pair<HoldingKind, std::uint32_t>> ways;   // way, file row
};

// Each process gets its own stretch of handles, its holdings and, if asked for, its start time.
// With startTimes false that vector stays empty, which stands for a snapshot without start times.
SnapshotModel modelOf(const std::vector<FileRow>& files, const std::vector<ProcessRow>& processes,
                      bool startTimes = true) {
    SnapshotModel model;
    model.convention = vemo::Convention::Linux;
    for (std::uint32_t row = 0; row < files.size(); ++row) {
        vemo::ModelFile file;
        file.number = row + 1;
        file.kind = std::uint16_t(vemo::LinuxKind::Regular);
        file.access = vemo::ACCESS_READ;
        file.path = model.addText(files[row].path);
        model.files.push_back(file);
        model.identities.push_back(vemo::FileIdentity{1, files[row].inode, true});
    }
    for (std::uint32_t row = 0; row < processes.size(); ++row) {
        const ProcessRow& given = processes[row];
        vemo::ModelProcess process;
        process.pid = given.pid;
        process.ppid = given.ppid;
        process.handleCount = std::uint32_t(given.fds.size());
        process.programPath = model.addText(given.program);
        // The name is what follows the last slash: /bin/app gives app. Without a slash rfind
        // returns npos, npos + 1 wraps to 0 and the whole string is kept.
        process.command = model.addText(given.program.substr(given.program.rfind('/') + 1));
        process.hasList = true;
        process.listStart = std::uint32_t(model.handles.size());
        for (const auto& [fd, file] : given.fds) {
            model.handles.push_back(file);
            model.descriptors.push_back(fd);
        }
        process.listLength = std::uint32_t(given.fds.size());
        model.processes.push_back(process);
        // A holding names its process by row and not by pid, so repeated pids stay apart.
        for (const auto& [way, file] : given.ways)
            model.holdings.push_back(vemo::ModelHolding{row, file, way});
        if (startTimes)
            model.startTimes.push_back(given.start);
    }
    return model;
}

// Runs the whole path: changesBetween compares, shownChanges keeps what the question asks for,
// writeChangesText prints. The default question is for the cases that expect the full list of
// changes.
std::string changesText(const SnapshotModel& before, const SnapshotModel& after,
                        const vemo::Question& question = vemo::Question()) {
    std::vector<vemo::Change> shown =
        vemo::shownChanges(before, after, vemo::changesBetween(before, after), question);
    char* text = nullptr;
    std::size_t size = 0;
    // open_memstream sets text and size only when the stream is flushed or closed, so both are
    // read after fclose. The buffer comes from malloc and is the caller's to free; the string
    // copies it first, by size.
    std::FILE* out = open_memstream(&text, &size);
    vemo::writeChangesText(before, after, shown, "", out);
    std::fclose(out);
    std::string result(text, size);
    std::free(text);
    return result;
}

// Both snapshots of a case are built from this one table, so a file has the same row and inode
// before and after.
const std::vector<FileRow> FILES = {{"/a", 10}, {"/b", 11}, {"/c", 12}, {"/d", 13}};
const std::uint32_t A = 0, B = 1, C = 2, D = 3;

struct ChangeCase {
    const char* name;
    std::vector<ProcessRow> before, after;
    std::string changes;
};

class Changes : public testing::TestWithParam<ChangeCase> {};

TEST_P(Changes, AreTheseLines) {
    const ChangeCase& c = GetParam();
    EXPECT_EQ(changesText(modelOf(FILES, c.before), modelOf(FILES, c.after)), c.changes);
}

// Each line starts with - for what is gone or + for what is new, then the pid; a process line goes
// on with parent, user, count and name, a file line with descriptor, number, size, type, access
// and path. In AForkedChild, 11 has /a on 3 as its parent does, so no line says so, while /b and
// its own directory /d are listed. In APidUsedAgain the parent, 1, is not in the model, so the new
// process's /a counts as opened.
INSTANTIATE_TEST_SUITE_P(
    Models, Changes,
    testing::Values(
        ChangeCase{"NothingChanged",
                   {{10, 1, 500, "/bin/app", {{3, A}}, {{HoldingKind::Cwd, D}}}},
                   {{10, 1, 500, "/bin/app", {{3, A}}, {{HoldingKind::Cwd, D}}}},
                   ""},
        // One file closed, another opened, and the file kept says nothing.
        ChangeCase{"ClosedOneOpenedAnother",
                   {{10, 1, 500, "/bin/app", {{3, A}, {4, B}}, {}}},
                   {{10, 1, 500, "/bin/app", {{3, A}, {5, C}}, {}}},
                   "-\t10\t4\t2\t0\tREG\tr---\t/b\n+\t10\t5\t3\t0\tREG\tr---\t/c\n"},
        // A descriptor number that names another file now.
        ChangeCase{"ANumberUsedAgain",
                   {{10, 1, 500, "/bin/app", {{3, A}}, {}}},
                   {{10, 1, 500, "/bin/app", {{3, B}}, {}}},
                   "-\t10\t3\t1\t0\tREG\tr---\t/a\n+\t10\t3\t2\t0\tREG\tr---\t/b\n"},
        // The same pid, started later: one process ended, another started.
        ChangeCase{"APidUsedAgain",
                   {{10, 1, 500, "/bin/app", {{3, A}}, {}}},
                   {{10, 1, 900, "/bin/app", {{3, A}}, {}}},
                   "-\t10\t1\t?\t#1\tapp\n+\t10\t1\t?\t#1\tapp\n"
                   "+\t10\t3\t1\t0\tREG\tr---\t/a\n"},
        // A child's inherited files come with its start; what it opened
        // itself is opened.
        ChangeCase{"AForkedChild",
                   {{10, 1, 500, "/bin/sh", {{3, A}}, {{HoldingKind::Cwd, C}}}},
                   {{10, 1, 500, "/bin/sh", {{3, A}}, {{HoldingKind::Cwd, C}}},
                    {11, 10, 600, "/bin/sh", {{3, A}, {4, B}}, {{HoldingKind::Cwd, D}}}},
                   "+\t11\t10\t?\t#2\tsh\n+\t11\t4\t2\t0\tREG\tr---\t/b\n"
                   "+\t11\tcwd\t4\t0\tREG\tr---\t/d\n"},
        ChangeCase{"AnotherCurrentDirectory",
                   {{10, 1, 500, "/bin/sh", {}, {{HoldingKind::Cwd, C}}}},
                   {{10, 1, 500, "/bin/sh", {}, {{HoldingKind::Cwd, D}}}},
                   "-\t10\tcwd\t3\t0\tREG\tr---\t/c\n+\t10\tcwd\t4\t0\tREG\tr---\t/d\n"},
        ChangeCase{"AProcessEnded",
                   {{10, 1, 500, "/bin/sh", {{3, A}}, {}}, {12, 10, 700, "/bin/cat", {{3, A}}, {}}},
                   {{10, 1, 500, "/bin/sh", {{3, A}}, {}}},
                   "-\t12\t10\t?\t#1\tcat\n"}),
    [](const testing::TestParamInfo<ChangeCase>& info) { return info.param.name; });

// Without start times a process is its pid, parent and name: a pid used
// again by another program is another process; by the same one it is not.
TEST(ChangesWithoutStartTimes, APidIsItsParentAndName) {
    // The files of the process that ended get no - lines of their own; those of the new one get +,
    // since its parent 1 has no row to inherit from. Comparing the same rows with themselves gives
    // nothing.
    const std::vector<ProcessRow> before = {{10, 1, 0, "/bin/app", {{3, A}}, {}}};
    EXPECT_EQ(changesText(modelOf(FILES, before, false),
                          modelOf(FILES, {{10, 1, 0, "/bin/other", {{3, A}}, {}}}, false)),
              "-\t10\t1\t?\t#1\tapp\n+\t10\t1\t?\t#1\tother\n+\t10\t3\t1\t0\tREG\tr---\t/a\n");
    EXPECT_EQ(changesText(modelOf(FILES, before, false), modelOf(FILES, before, false)), "");
}

// Who a process is: its pid and start time, else its pid, parent and name.
// Of a model with start times and one without, no process is the same:
// pid 5 started at 100 is not pid 5 of parent 100 with no name.
struct IdentityCase {
    ProcessRow one, other;
    bool oneStarts, otherStarts, same;
};

TEST(ProcessIdentity, TellsProcessesApart) {
    const std::vector<IdentityCase> cases = {
        {{5, 1, 100, "/bin/a", {}, {}}, {5, 1, 100, "/bin/a", {}, {}}, true, true, true},
        {{5, 1, 100, "/bin/a", {}, {}}, {5, 1, 200, "/bin/a", {}, {}}, true, true, false},
        {{5, 1, 100, "/bin/a", {}, {}}, {5, 2, 100, "/bin/b", {}, {}}, true, true, true},
        {{5, 1, 0, "/bin/a", {}, {}}, {5, 1, 9, "/bin/a", {}, {}}, false, false, true},
        {{5, 1, 0, "/bin/a", {}, {}}, {5, 2, 0, "/bin/a", {}, {}}, false, false, false},
        {{5, 1, 0, "/bin/a", {}, {}}, {5, 1, 0, "/bin/b", {}, {}}, false, false, false},
        {{5, 1, 100, "/", {}, {}}, {5, 100, 0, "/", {}, {}}, true, false, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const IdentityCase& c = cases[i];
        SnapshotModel one = modelOf(FILES, {c.one}, c.oneStarts);
        SnapshotModel other = modelOf(FILES, {c.other}, c.otherStarts);
        EXPECT_EQ(vemo::processIdentity(one, 0) == vemo::processIdentity(other, 0), c.same)
            << "case " << i;
    }
}

// An object the system could not identify is its kind and path text, byte
// for byte: a ':' or digits in the text tell nothing apart but the text.
TEST(ChangesWithoutIdentities, AnObjectIsItsKindAndText) {
    auto model = [](const std::string& path, vemo::LinuxKind kind, bool known) {
        SnapshotModel m = modelOf({{path, 10}}, {{10, 1, 500, "/bin/app", {{1, 0}}, {}}});
        m.files[0].kind = std::uint16_t(kind);
        if (!known)
            m.identities.clear();
        return m;
    };
    const vemo::LinuxKind fifo = vemo::LinuxKind::Fifo, reg = vemo::LinuxKind::Regular;
    EXPECT_EQ(changesText(model("1:t5:x", fifo, false), model("1:t5:x", fifo, false)), "");
    EXPECT_EQ(changesText(model("a:1", fifo, false), model("a:2", fifo, false)),
              "-\t10\t1\t1\t0\tFIFO\tr---\ta:1\n+\t10\t1\t1\t0\tFIFO\tr---\ta:2\n");
    EXPECT_EQ(changesText(model("/p", fifo, false), model("/p", reg, false)),
              "-\t10\t1\t1\t0\tFIFO\tr---\t/p\n+\t10\t1\t1\t0\tREG\tr---\t/p\n");
    // One inode under two names is one object; a name without its inode another.
    EXPECT_EQ(changesText(model("/p", reg, true), model("/q", reg, true)), "");
    EXPECT_EQ(changesText(model("/p", reg, true), model("/p", reg, false)),
              "-\t10\t1\t1\t0\tREG\tr---\t/p\n+\t10\t1\t1\t0\tREG\tr---\t/p\n");
}

// Holdings besides descriptors count only where both snapshots have them:
// an image keeps none.
TEST(ChangesAgainstAnImage, LeaveOutTheOtherHoldings) {
    // This model has no holdings at all, so the later current directory /d is passed over, and
    // only the descriptor opened on /b is reported.
    SnapshotModel image = modelOf(FILES, {{10, 1, 500, "/bin/sh", {{3, A}}, {}}});
    SnapshotModel now =
        modelOf(FILES, {{10, 1, 500, "/bin/sh", {{3, A}, {4, B}}, {{HoldingKind::Cwd, D}}}});
    EXPECT_EQ(changesText(image, now), "+\t10\t4\t2\t0\tREG\tr---\t/b\n");
}

// The report's filters: a FILE keeps the changes of its holdings, --pid
// those of its processes.
TEST(ChangesFiltered, ByFileAndByPid) {
    // Both processes trade /a for /b, and 20 opens /c as well. Asking for /c leaves one line;
    // asking for pid 10 leaves its two and none of 20's.
    SnapshotModel before = modelOf(FILES, {{10, 1, 500, "/bin/a", {{3, A}}, {}},
                                           {20, 1, 500, "/bin/b", {{3, A}}, {}}});
    SnapshotModel after = modelOf(FILES, {{10, 1, 500, "/bin/a", {{4, B}}, {}},
                                          {20, 1, 500, "/bin/b", {{4, B}, {5, C}}, {}}});
    vemo::Question byFile;
    vemo::FileQuestion file;
    file.argument = file.path = "/c";
    // Device 1 and inode 12 are those modelOf gives /c.
    file.identity = vemo::FileIdentity{1, 12, true};
    byFile.files.push_back(file);
    EXPECT_EQ(changesText(before, after, byFile), "+\t20\t5\t3\t0\tREG\tr---\t/c\n");
    vemo::Question byPid;
    byPid.pids = {10};
    EXPECT_EQ(changesText(before, after, byPid),
              "-\t10\t3\t1\t0\tREG\tr---\t/a\n+\t10\t4\t2\t0\tREG\tr---\t/b\n");
}

// On OS/2 a file's part reads as that system's report words it: attribute
// letters, the open mode, the path as the snapshot has it, backslashes and
// case; no descriptor numbers.
TEST(ChangesOfOs2, InItsOwnWords) {
    struct Os2File {
        const char* path;
        std::uint16_t attributes, mode;
        std::uint64_t size;
    };
    const Os2File FILES_OF_OS2[] = {{"C:\\CONFIG.SYS", 0x21, 0x0040, 1234},
                                    {"D:\\Data\\log.txt", 0x20, 0x0042, 0},
                                    {"\\PIPE\\X", 0x00, 0x0012, 5}};
    auto model = [&](const std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>>& ps) {
        SnapshotModel m;
        m.convention = vemo::Convention::Os2;
        for (std::uint32_t row = 0; row < 3; ++row) {
            vemo::ModelFile file;
            file.number = 100 + row;
            file.kind = FILES_OF_OS2[row].attributes;
            file.access = FILES_OF_OS2[row].mode;
            file.size = FILES_OF_OS2[row].size;
            file.path = m.addText(FILES_OF_OS2[row].path);
            m.files.push_back(file);
        }
        for (const auto& [pid, rows] : ps) {
            vemo::ModelProcess process;
            process.pid = pid;
            process.ppid = 1;
            process.command = m.addText(pid == 10 ? "pmshell" : "cmd");
            process.handleCount = std::uint32_t(rows.size());
            process.hasList = true;
            process.listStart = std::uint32_t(m.handles.size());
            process.listLength = std::uint32_t(rows.size());
            m.handles.insert(m.handles.end(), rows.begin(), rows.end());
            m.processes.push_back(process);
        }
        return m;
    };
    const SnapshotModel before = model({{10, {0, 1}}, {20, {2}}});
    const SnapshotModel after = model({{10, {0, 2}}, {30, {1}}});
    EXPECT_EQ(changesText(before, after),
              "-\t20\t1\t#1\tcmd\n"
              "-\t10\t?\t101\t0\ta-----\t0x0042\tD:\\Data\\log.txt\n"
              "+\t10\t?\t102\t5\t------\t0x0012\t\\PIPE\\X\n"
              "+\t30\t1\t#1\tcmd\n"
              "+\t30\t?\t101\t0\ta-----\t0x0042\tD:\\Data\\log.txt\n");
}

}  // namespace

// The GREW line's two forms write the same cells, in the order given.
TEST(GrowthLine, TextAndJsonWriteTheSameCells) {
    struct Case {
        std::vector<vemo::Growth> grew;
        const char* text;
        const char* json;
    };
    const Case CASES[] = {
        {{}, "GREW\n", "{\"change\":\"grew\",\"processes\":[]}\n"},
        {{{4000000000u, 1}}, "GREW\t4000000000:+1\n",
         "{\"change\":\"grew\",\"processes\":[{\"pid\":4000000000,\"grew\":1}]}\n"},
        {{{12, 30}, {7, 3}}, "GREW\t12:+30\t7:+3\n",
         "{\"change\":\"grew\",\"processes\":[{\"pid\":12,\"grew\":30},"
         "{\"pid\":7,\"grew\":3}]}\n"},
    };
    for (const Case& c : CASES) {
        for (bool json : {false, true}) {
            char* text = nullptr;
            std::size_t size = 0;
            std::FILE* out = open_memstream(&text, &size);
            if (json)
                vemo::writeGrowthJson(c.grew, out);
            else
                vemo::writeGrowthText(c.grew, out);
            std::fclose(out);
            std::string written(text, size);
            std::free(text);
            EXPECT_EQ(written, json ? c.json : c.text);
        }
    }
}
