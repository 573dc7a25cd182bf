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
#include "socket_text.h"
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
const std::string FIXTURE_WITH_HOLDINGS = std::string(VEMO_LINUX_FIXTURE) + "-holdings.lnximage";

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

// The committed images of the fixtures: of version 1 (never made again),
// and of version 2 with holdings, positions and sockets.
struct CommittedFixture {
    const char* name;
    std::string image, report;
    std::function<vemo::SnapshotModel()> model;
    std::function<std::vector<UCHAR>(const vemo::SnapshotModel&)> write;
};

void PrintTo(const CommittedFixture& c, std::ostream* os) { *os << c.name; }

class CommittedFixtures : public testing::TestWithParam<CommittedFixture> {};

TEST_P(CommittedFixtures, AreTheGeneratorsOutput) {
    EXPECT_TRUE(bytesOf(GetParam().image) == GetParam().write(GetParam().model()))
        << "run make_linux_fixture tests/image/linux-fixture-holdings.lnximage";
}

// The report of the replayed image is the one the report core writes for
// the model the image was made from: what vemo printed at that moment.
TEST_P(CommittedFixtures, ReplayToTheReportOfTheirModel) {
    const std::string image = GetParam().image;
    const std::string report = contentOf(GetParam().report);
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(reportOf(GetParam().model()), fixture::reported(report));
    EXPECT_EQ(fixture::runProgram(VEMO_REPLAY, {image}, "/dev/null"), fixture::reported(report));
    EXPECT_EQ(fixture::runProgram(VEMO_REPLAY, {"-"}, image), fixture::reported(report));
    EXPECT_EQ(replayFromPipe(image), fixture::reported(report));
}

INSTANTIATE_TEST_SUITE_P(
    LinuxFixture, CommittedFixtures,
    testing::Values(
        CommittedFixture{"Version1", FIXTURE_IMAGE, FIXTURE_REPORT, fixture::linuxFixture,
                         [](const vemo::SnapshotModel& m) {
                             return fixture::versionOneImage(vemo::serializeModelImage(m));
                         }},
        CommittedFixture{"Version2WithHoldings", FIXTURE_WITH_HOLDINGS,
                         std::string(VEMO_LINUX_FIXTURE) + "-holdings.report",
                         fixture::linuxFixtureWithHoldings,
                         [](const vemo::SnapshotModel& m) { return vemo::serializeModelImage(m); }}),
    [](const testing::TestParamInfo<CommittedFixture>& info) { return info.param.name; });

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
    // A wrong convention; in version 2, holding records the file cannot
    // hold, though it is large.
    const struct {
        std::string image;
        std::size_t offset;
        std::uint32_t value;
    } cases[] = {{FIXTURE_IMAGE, 8, 2}, {FIXTURE_WITH_HOLDINGS, 8, 2},
                 {FIXTURE_WITH_HOLDINGS, 36, 0x4000000}};
    for (const auto& c : cases) {
        std::vector<UCHAR> bytes = bytesOf(c.image);
        put32(c.offset, c.value)(bytes);
        bytes.resize(1 << 20, 'z');
        std::string name = dir.write("large", bytes);
        int status = 0;
        EXPECT_LE(fixture::inputReadBy(VEMO_REPLAY, {"-"}, name, &status), 65536) << c.offset;
        EXPECT_EQ(status, 2);
    }
}

// ---------------------------------------------------------------------------
// Sockets asked of an image: by port at either end, over IPv4 and IPv6,
// with a listener inherited by a worker and a client's connection; a unix socket by the path it is bound to, which
// need not exist here; a port that is none.

vemo::SnapshotModel socketModel() {
    const std::uint32_t RW = vemo::ACCESS_READ | vemo::ACCESS_WRITE;
    using vemo::LinuxKind;
    vemo::SnapshotModel model = fixture::linuxModel(
        {
            {1, 0, 1, "/usr/lib/systemd/systemd", "systemd", std::vector<std::uint32_t>{0}},
            {100, 1, 2, "/usr/sbin/nginx", "nginx", std::vector<std::uint32_t>{1, 2}},
            {101, 100, 3, "/usr/sbin/nginx", "nginx", std::vector<std::uint32_t>{1, 2, 3}},
            {200, 1, 3, "/usr/sbin/resolved", "resolved", std::vector<std::uint32_t>{4, 5, 6}},
            {300, 1, 2, "/usr/bin/curl", "curl", std::vector<std::uint32_t>{7, 8}},
        },
        {
            {1, LinuxKind::Unix, RW, 0,
             "state=listen path=/nonexistent-vemo/app.sock type=stream"},
            {2, LinuxKind::Tcp, RW, 0, "state=listen laddr=0.0.0.0:8080"},
            {3, LinuxKind::Tcp6, RW, 0, "state=listen laddr=[::]:8080"},
            {4, LinuxKind::Tcp, RW, 0,
             "state=established laddr=10.0.0.1:8080 raddr=10.0.0.9:51000"},
            {5, LinuxKind::Udp, RW, 0, "state=UNCONN laddr=127.0.0.53:53"},
            {6, LinuxKind::Udp6, RW, 0, "state=UNCONN laddr=[::1]:53"},
            {7, LinuxKind::Tcp, RW, 0, "state=listen laddr=127.0.0.53:53"},
            {8, LinuxKind::Tcp, RW, 0,
             "state=established laddr=10.0.0.1:51000 raddr=10.0.0.2:8080"},
            {9, LinuxKind::Unix, RW, 0,
             "state=connected path=/nonexistent-vemo/app.sock type=stream"},
        });
    model.identities.assign(model.files.size(), vemo::FileIdentity());
    model.descriptors = {3, 3, 4, 3, 4, 7, 5, 6, 7, 4, 5};
    // Its sockets as a snapshot lists them, each with its ends.
    vemo::readSocketsFromText(&model, false);
    return model;
}

TEST(ModelReplay, SocketsByPortAndByPath) {
    ScratchDir dir;
    const std::string image =
        dir.write("sockets.lnximage", vemo::serializeModelImage(socketModel()));
    const std::string header =
        "FILE\n\tDESC\tSIZE\tTYPE\tACCESS\tPATH\n\t\tPID\tPPID\tFROM\tFD\tPROCESS\n";
    EXPECT_EQ(fixture::runProgram(VEMO_REPLAY, {image, "8080/tcp", "53/udp", "53/tcp", "22/tcp"},
                                  "/dev/null"),
              (Outcome{header +
                           "8080/tcp\n"
                           "\t2\t0\tTCP\trw--\tstate=listen laddr=0.0.0.0:8080\n"
                           "\t\t100\t1\t-\t3\tnginx\n"
                           "\t\t101\t100\t100\t3\tnginx\n"
                           "\t3\t0\tTCPv6\trw--\tstate=listen laddr=[::]:8080\n"
                           "\t\t100\t1\t-\t4\tnginx\n"
                           "\t\t101\t100\t100\t4\tnginx\n"
                           "\t4\t0\tTCP\trw--\tstate=established laddr=10.0.0.1:8080 "
                           "raddr=10.0.0.9:51000\n"
                           "\t\t101\t100\t-\t7\tnginx\n"
                           "\t8\t0\tTCP\trw--\tstate=established laddr=10.0.0.1:51000 "
                           "raddr=10.0.0.2:8080\n"
                           "\t\t300\t1\t-\t4\tcurl\n"
                           "53/udp\n"
                           "\t5\t0\tUDP\trw--\tstate=UNCONN laddr=127.0.0.53:53\n"
                           "\t\t200\t1\t-\t5\tresolved\n"
                           "\t6\t0\tUDPv6\trw--\tstate=UNCONN laddr=[::1]:53\n"
                           "\t\t200\t1\t-\t6\tresolved\n"
                           "53/tcp\n"
                           "\t7\t0\tTCP\trw--\tstate=listen laddr=127.0.0.53:53\n"
                           "\t\t200\t1\t-\t7\tresolved\n"
                           "22/tcp\n",
                       "", 0}));
    // By the path it is bound to: the listener and the connection it
    // accepted; with --pid, the worker's share of a port.
    EXPECT_EQ(fixture::runProgram(VEMO_REPLAY, {image, "/nonexistent-vemo/./app.sock"},
                                  "/dev/null"),
              (Outcome{header +
                           "/nonexistent-vemo/./app.sock\n"
                           "\t1\t0\tUNIX\trw--\tstate=listen path=/nonexistent-vemo/app.sock "
                           "type=stream\n"
                           "\t\t1\t0\t-\t3\tsystemd\n"
                           "\t9\t0\tUNIX\trw--\tstate=connected path=/nonexistent-vemo/app.sock "
                           "type=stream\n"
                           "\t\t300\t1\t-\t5\tcurl\n",
                       "", 0}));
    EXPECT_EQ(fixture::runProgram(VEMO_REPLAY, {"-p", "101", image, "8080/tcp"}, "/dev/null"),
              (Outcome{header +
                           "8080/tcp\n"
                           "\t2\t0\tTCP\trw--\tstate=listen laddr=0.0.0.0:8080\n"
                           "\t\t101\t100\t100\t3\tnginx\n"
                           "\t3\t0\tTCPv6\trw--\tstate=listen laddr=[::]:8080\n"
                           "\t\t101\t100\t100\t4\tnginx\n"
                           "\t4\t0\tTCP\trw--\tstate=established laddr=10.0.0.1:8080 "
                           "raddr=10.0.0.9:51000\n"
                           "\t\t101\t100\t-\t7\tnginx\n",
                       "", 0}));
    EXPECT_EQ(fixture::runProgram(VEMO_REPLAY, {image, "65536/udp"}, "/dev/null"),
              (Outcome{"",
                       "vemo-replay: '65536/udp' is not a port from 0 to 65535 "
                       "(see vemo-replay --help)\n",
                       2}));
    // The file of that name, in a directory 8080.
    EXPECT_EQ(fixture::runProgram(VEMO_REPLAY, {image, "./8080/tcp"}, "/dev/null"),
              (Outcome{"", "vemo-replay: " + image + ": nothing holds ./8080/tcp\n", 1}));
}

// --since compares only what can be compared: two systems are refused;
// two hosts, or two boots of one, are said to be so, and then no pid of one
// names a process of the other: every process of the first ended and every
// one of the second started, as against a snapshot of nothing.
TEST(ModelReplay, SinceComparesOneMachineInOneBoot) {
    ScratchDir dir;
    auto imageOf = [&](const std::string& name, const char* host, const char* boot) {
        vemo::SnapshotModel model = fixture::linuxFixture();
        if (host)
            model.host = model.addText(host);
        if (boot)
            model.bootId = model.addText(boot);
        std::string path = dir.path() + "/" + name;
        std::vector<UCHAR> bytes = vemo::serializeModelImage(model);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    };
    const std::string nothing = dir.path() + "/nothing";
    {
        std::vector<UCHAR> bytes = vemo::serializeModelImage(fixture::linuxModel({}, {}));
        std::ofstream(nothing, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    const std::string first = imageOf("first", "alpha", "boot-1");
    auto since = [](const std::string& before, const std::string& after) {
        return fixture::runProgram(VEMO_REPLAY, {"--since", before, after}, "/dev/null");
    };
    const std::string ended = since(first, nothing).out;
    const std::string started = since(nothing, first).out;
    ASSERT_NE(ended, "");
    ASSERT_NE(started, "");
    const std::string allChanged = ended + started;
    const std::string everyProcess =
        ": every process of the first ended and every one of the second started\n";

    const struct {
        const char* name;
        std::string after;
        Outcome expected;
    } cases[] = {
        {"one host, one boot", imageOf("same", "alpha", "boot-1"), {"", "", 0}},
        {"a host renamed in one boot", imageOf("renamed", "beta", "boot-1"), {"", "", 0}},
        {"an image without the machine", imageOf("unsaid", nullptr, nullptr), {"", "", 0}},
        {"two hosts", imageOf("other", "be\x1bta", "boot-2"),
         {allChanged,
          "vemo-replay: the snapshots are of two hosts, alpha and be\\x1bta" + everyProcess, 0}},
        {"two boots of one host", imageOf("rebooted", "alpha", "boot-2"),
         {allChanged, "vemo-replay: the snapshots are of two boots of alpha" + everyProcess, 0}},
        {"two boots, hosts unsaid", imageOf("boot-only", nullptr, "boot-2"),
         {allChanged, "vemo-replay: the snapshots are of two boots of alpha" + everyProcess, 0}},
        {"OS/2 and Linux", std::string(VEMO_REGRESSIONS) + "/line-of-descent-1.qsimage",
         {"",
          "vemo-replay: the snapshots are of two systems, OS/2 and Linux: they cannot be "
          "compared\n",
          2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(since(first, c.after), c.expected);
    }
}

}  // namespace
