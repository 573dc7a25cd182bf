// vemo-replay on model images end to end: the committed Linux fixture and
// its report, and the refusals of the real program.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include <gtest/gtest.h>

#include "linux_models.h"
#include "model_image.h"
#include "report.h"
#include "run_program.h"
#include "run_report.h"
#include "scratch_dir.h"

namespace {

using fixture::Outcome;
using fixture::ScratchDir;
using vemo::UCHAR;

const std::string FIXTURE_IMAGE = std::string(VEMO_LINUX_FIXTURE) + ".lnximage";
const std::string FIXTURE_REPORT = std::string(VEMO_LINUX_FIXTURE) + ".report";
const std::string FIXTURE_WITHOUT_USERS = std::string(VEMO_LINUX_FIXTURE) + "-without-users.lnximage";

std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<UCHAR> bytesOf(const std::string& path) {
    std::string content = contentOf(path);
    return std::vector<UCHAR>(content.begin(), content.end());
}

// The report core's own report of a model, as vemo writes it live.
Outcome reportOf(const vemo::SnapshotModel& model) {
    char* outText = nullptr;
    char* errText = nullptr;
    std::size_t outSize = 0;
    std::size_t errSize = 0;
    std::FILE* out = open_memstream(&outText, &outSize);
    std::FILE* err = open_memstream(&errText, &errSize);
    int status = vemo::writeReport(model, out, err, "vemo");
    std::fclose(out);
    std::fclose(err);
    Outcome outcome{std::string(outText, outSize), std::string(errText, errSize), status};
    std::free(outText);
    std::free(errText);
    return outcome;
}

// vemo-replay with standard input through a pipe, as in `... | vemo-replay -`.
Outcome replayFromPipe(const std::string& image) {
    return fixture::runProgram("/bin/sh", {"-c", "cat \"$0\" | \"$1\" -", image, VEMO_REPLAY},
                               "/dev/null");
}

TEST(LinuxFixture, TheCommittedImageIsTheGeneratorsOutput) {
    EXPECT_TRUE(bytesOf(FIXTURE_IMAGE) == vemo::serializeModelImage(fixture::linuxFixture()))
        << "run make_linux_fixture tests/image/linux-fixture.lnximage";
}

// The report of the replayed image is the one the report core writes for
// the model the image was made from: what vemo printed at that moment.
TEST(LinuxFixture, ReplaysToTheReportOfItsModel) {
    const std::string report = contentOf(FIXTURE_REPORT);
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(reportOf(fixture::linuxFixture()), fixture::reported(report));
    EXPECT_EQ(fixture::runProgram(VEMO_REPLAY, {FIXTURE_IMAGE}, "/dev/null"),
              fixture::reported(report));
    EXPECT_EQ(fixture::runProgram(VEMO_REPLAY, {"-"}, FIXTURE_IMAGE), fixture::reported(report));
    EXPECT_EQ(replayFromPipe(FIXTURE_IMAGE), fixture::reported(report));
}

// An image written before users were kept (the fixture as it was then):
// read as it was, every USER "?".
TEST(LinuxFixture, AnImageFromBeforeUsersStillReads) {
    vemo::SnapshotModel model;
    std::string error;
    ASSERT_TRUE(vemo::parseModelImage(bytesOf(FIXTURE_WITHOUT_USERS), &model, &error)) << error;
    vemo::SnapshotModel then = fixture::linuxFixture();
    then.users.clear();
    then.text.resize(then.text.size() - std::string("root" "ann").size());
    EXPECT_TRUE(fixture::sameModel(model, then));

    // The fixture's report with "?" in the USER column of every process line.
    std::string report;
    std::istringstream lines(contentOf(FIXTURE_REPORT));
    bool table = true;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty())
            table = false;
        if (table && line.rfind("PID\t", 0) != 0 && line[0] != '\t') {
            std::size_t user = line.find('\t', line.find('\t') + 1) + 1;
            line.replace(user, line.find('\t', user) - user, "?");
        }
        report += line + "\n";
    }
    EXPECT_NE(report.find("\n70001\t70000\t?\t#6\tedit.v2\n"), std::string::npos) << report;
    EXPECT_EQ(fixture::runProgram(VEMO_REPLAY, {FIXTURE_WITHOUT_USERS}, "/dev/null"),
              fixture::reported(report));
}

// ---------------------------------------------------------------------------
// Refusals: one line behind the program's and the file's names, status 2,
// whether the file is read from its name, a regular standard input or a pipe.

typedef std::function<void(std::vector<UCHAR>&)> Edit;

struct Refusal {
    const char* name;
    Edit edit;
    std::string line;  // behind "vemo-replay: NAME: "
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class RefusedModelImages : public testing::TestWithParam<Refusal> {};

TEST_P(RefusedModelImages, OneLineNothingOnStandardOutputStatus2) {
    std::vector<UCHAR> bytes = bytesOf(FIXTURE_IMAGE);
    ASSERT_FALSE(bytes.empty());
    GetParam().edit(bytes);
    ScratchDir dir;
    std::string image = dir.write("snapshot.lnximage", bytes);
    auto refused = [](const std::string& name, const std::string& line) {
        return Outcome{"", "vemo-replay: " + name + ": " + line + "\n", 2};
    };
    EXPECT_EQ(fixture::runProgram(VEMO_REPLAY, {image}, "/dev/null"),
              refused(image, GetParam().line));
    EXPECT_EQ(fixture::runProgram(VEMO_REPLAY, {"-"}, image),
              refused("standard input", GetParam().line));
    EXPECT_EQ(replayFromPipe(image), refused("standard input", GetParam().line));
}

Edit cutTo(std::size_t size) {
    return [=](std::vector<UCHAR>& b) { b.resize(size); };
}

Edit put32(std::size_t offset, std::uint32_t value) {
    return [=](std::vector<UCHAR>& b) {
        for (int k = 0; k < 4; ++k)
            b.at(offset + k) = UCHAR(value >> (8 * k));
    };
}

// The fixture's image: 6 processes from 32, their users from 272, 14 files
// from 344, their identities from 792, 12 handle entries from 1128, their
// descriptor numbers from 1176, the text from 1224 to the end at 1625.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedModelImages,
    testing::Values(
        Refusal{"CutInsideTheMagic", cutTo(3), "not a snapshot image"},
        Refusal{"CutInsideTheHeader", cutTo(17),
                "file too short for the file count at byte offset 16"},
        Refusal{"ConventionOfOs2", put32(8, 0), "convention 0 is not 1 (Linux) at byte offset 8"},
        Refusal{"CutInsideTheUsers", cutTo(300),
                "file too short for user record 2 at byte offset 296"},
        Refusal{"CutInsideAFileRecord", cutTo(370),
                "file too short for file record 0 at byte offset 344"},
        Refusal{"TrailingBytes", [](std::vector<UCHAR>& b) { b.resize(b.size() + 2); },
                "bytes after the text at byte offset 1625"},
        // Counts for a 640 MiB image in a 32-byte file: refused without
        // taking in more than the file holds.
        Refusal{"HugeCountsInASmallFile",
                [](std::vector<UCHAR>& b) {
                    b.resize(32);
                    put32(12, 0x1000000)(b);
                },
                "file too short for process record 0 at byte offset 32"},
        Refusal{"HandleNamingNoFileRecord", put32(1128, 14),
                "handle entry 0 names file record 14 of only 14 at byte offset 1128"},
        Refusal{"UserNameWithoutAUserId", put32(284, 0xFFFFFFFF),
                "user record 1 has a name but no user id at byte offset 284"}),
    [](const testing::TestParamInfo<Refusal>& info) { return info.param.name; });

// The header is judged before the rest is read: a model image whose header
// is wrong is not read on, however large. Standard input shares its offset
// with the test, which shows how far the program read.
TEST(ModelReplay, ABadHeaderEndsTheReading) {
    ScratchDir dir;
    std::vector<UCHAR> bytes = bytesOf(FIXTURE_IMAGE);
    put32(8, 2)(bytes);
    bytes.resize(1 << 20, 'z');
    std::string name = dir.write("large", bytes);
    int status = 0;
    EXPECT_LE(fixture::inputReadBy(VEMO_REPLAY, {"-"}, name, &status), 65536);
    EXPECT_EQ(status, 2);
}

}  // namespace
