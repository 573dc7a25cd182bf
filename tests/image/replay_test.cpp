// vemo-replay end to end: the real program on image files, its complete
// standard output, standard error and exit status.
#include <functional>

#include <gtest/gtest.h>

#include "image_of.h"
#include "replay_fixtures.h"
#include "run_program.h"
#include "run_report.h"
#include "scratch_dir.h"
#include "snapshot_request.h"
#include "run.h"

namespace {

using fixture::Fixture;
using fixture::imageOf;
using fixture::LISTING_HEADER;
using fixture::Outcome;
using fixture::reported;
using fixture::ScratchDir;
using fixture::TABLE_HEADER;
using vemo::UCHAR;

// In arguments and expected messages, IMAGE stands for the image file's path
// and DIR for the directory that holds it.
std::string expand(std::string text, const ScratchDir& dir, const std::string& image) {
    // Each pass searches again from the start, so every placeholder is replaced, but the loop ends
    // only if the inserted path does not itself contain IMAGE. The same holds for DIR below.
    for (std::size_t at; (at = text.find("IMAGE")) != std::string::npos;)
        text.replace(at, 5, image);
    for (std::size_t at; (at = text.find("DIR")) != std::string::npos;)
        text.replace(at, 3, dir.path());
    return text;
}

// The reverse of expand, for what the program wrote.
std::string abbreviate(std::string text, const ScratchDir& dir, const std::string& image) {
    // The image's path goes first because it begins with the directory's path. Replacing the
    // directory first would leave "DIR/snapshot.qsimage", in which the full path is no longer
    // found, and no message would ever read IMAGE.
    for (std::size_t at; (at = text.find(image)) != std::string::npos;)
        text.replace(at, image.size(), "IMAGE");
    for (std::size_t at; (at = text.find(dir.path())) != std::string::npos;)
        text.replace(at, dir.path().size(), "DIR");
    return text;
}

// Runs vemo-replay with args on an image file holding bytes, which is also
// its standard input.
Outcome replay(const std::vector<UCHAR>& bytes, const std::vector<std::string>& args = {"IMAGE"}) {
    // The directory must live until the program has ended and its messages are abbreviated, since
    // both steps use its path.
    ScratchDir dir;
    std::string image = dir.write("snapshot.qsimage", bytes);
    std::vector<std::string> expanded;
    for (const std::string& arg : args)
        expanded.push_back(expand(arg, dir, image));
    // The image is standard input on every run, so a case can pass "-" instead of IMAGE and have
    // the same bytes read through the other route.
    Outcome outcome = fixture::runProgram(VEMO_REPLAY, expanded, image);
    // Only standard error is abbreviated. Standard output is compared exactly as the program wrote
    // it.
    outcome.err = abbreviate(outcome.err, dir, image);
    return outcome;
}

// Builds the fixture, turns its snapshot and modules into image bytes and hands them to the
// overload above.
Outcome replay(Fixture (*make)(), const std::vector<std::string>& args = {"IMAGE"}) {
    Fixture f = make();
    return replay(imageOf(f.snapshot, f.modules), args);
}

// What a refusal must look like as a whole: nothing on standard output, one line behind the
// program's name, status 2. The line may contain IMAGE or DIR, as replay puts these back into what
// was written.
Outcome refused(const std::string& line) { return Outcome{"", "vemo-replay: " + line + "\n", 2}; }

// ---------------------------------------------------------------------------
// Files and arguments that never reach the report.

// A valid image: the 32-byte buffer at 20, the entry of handle 1 at 52
// (path at 64), that of handle 2 at 72, the end at 92.
std::vector<UCHAR> validImage() {
    // The fixture's own modules are left out in favour of two fixed ones. An entry has 12 bytes
    // before its path: handle (2), reserved field (2), result (4) and path length (4). With an
    // 8-character path it takes 20, which gives 52, 72 and 92. The offsets in the cases below
    // depend on these sizes, so a change to a path here moves them.
    Fixture f = fixture::pointerRecordOnly();
    return imageOf(f.snapshot, {{1, {0, "C:\\A.EXE"}}, {2, {0, "C:\\B.EXE"}}});
}

// A change made in place to the bytes of a valid image, so that each case states only how it
// differs from one.
typedef std::function<void(std::vector<UCHAR>&)> Edit;

Edit put32(std::size_t offset, vemo::ULONG value) {
    // Writes the low byte first: put32(16, 0x10001) stores 01 00 01 00. The closure copies offset
    // and value because it runs long after this call has returned, and at() throws if the offset
    // is not inside the image.
    return [=](std::vector<UCHAR>& b) {
        for (int k = 0; k < 4; ++k)
            b.at(offset + k) = UCHAR(value >> (8 * k));
    };
}
Edit putByte(std::size_t offset, UCHAR value) {
    return [=](std::vector<UCHAR>& b) { b.at(offset) = value; };
}
Edit cutTo(std::size_t size) {
    // Sizes here are below the valid image's 92 bytes. A larger one would pad with zeros instead
    // of cutting.
    return [=](std::vector<UCHAR>& b) { b.resize(size); };
}
Edit append(std::size_t n) {
    return [=](std::vector<UCHAR>& b) { b.insert(b.end(), n, 'z'); };
}
// For cases refused because of their arguments, where the image itself must stay valid.
void unchanged(std::vector<UCHAR>&) {}

struct Refusal {
    const char* name;
    Edit edit;
    // Arguments for the program, with IMAGE and DIR still to be expanded.
    std::vector<std::string> args;
    std::string line;  // the one line on standard error, behind the program name
};

// Found by GoogleTest through the argument's type. It makes a failing case show its name rather
// than a dump of the struct's bytes.
void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class RefusedFiles : public testing::TestWithParam<Refusal> {};

TEST_P(RefusedFiles, OneLineNothingOnStandardOutputStatus2) {
    // Every case starts from its own fresh image, so one edit cannot affect another case.
    std::vector<UCHAR> bytes = validImage();
    GetParam().edit(bytes);
    EXPECT_EQ(replay(bytes, GetParam().args), refused(GetParam().line));
}

// The magic is judged before any length, so files of 0 and 5 bytes are "not a snapshot image",
// while one of 11 bytes lacks part of the base. A short field is reported at its own start, not at
// the end of the file: cut to 91, the last path is named at 84. Limits are tried one step beyond:
// lengths 31 and 67108865, count 65537. Base 0xFFFFFFE1 plus 32 bytes gives 0x100000001, one more
// than 32 bits allow. The last case declares the largest permitted length, which passes the range
// check and fails only because the file ends first.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedFiles,
    testing::Values(
        Refusal{"EmptyFile", cutTo(0), {"IMAGE"}, "IMAGE: not a snapshot image"},
        Refusal{"CutInsideMagic", cutTo(5), {"IMAGE"}, "IMAGE: not a snapshot image"},
        Refusal{"WrongMagic", putByte(7, '2'), {"IMAGE"}, "IMAGE: not a snapshot image"},
        Refusal{"ShortForBase", cutTo(11), {"IMAGE"}, "IMAGE: file too short for the base at byte offset 8"},
        Refusal{"ShortForLength", cutTo(12), {"IMAGE"},
                "IMAGE: file too short for the buffer length at byte offset 12"},
        Refusal{"ShortForModuleCount", cutTo(19), {"IMAGE"},
                "IMAGE: file too short for the module count at byte offset 16"},
        Refusal{"BufferTooShort", put32(12, 31), {"IMAGE"},
                "IMAGE: buffer length 31 is outside 32 to 67108864 at byte offset 12"},
        Refusal{"BufferTooLong", put32(12, 0x4000001), {"IMAGE"},
                "IMAGE: buffer length 67108865 is outside 32 to 67108864 at byte offset 12"},
        Refusal{"BufferPastTheAddressSpace", put32(8, 0xFFFFFFE1), {"IMAGE"},
                "IMAGE: buffer of 32 bytes at base 0xFFFFFFE1 runs past the 32-bit address space "
                "at byte offset 12"},
        Refusal{"TooManyModules", put32(16, 0x10001), {"IMAGE"},
                "IMAGE: module count 65537 is over 65536 at byte offset 16"},
        Refusal{"CutInsideBuffer", cutTo(51), {"IMAGE"},
                "IMAGE: file too short for the buffer image of 32 bytes at byte offset 20"},
        Refusal{"MissingModuleEntry", put32(16, 3), {"IMAGE"},
                "IMAGE: file too short for the handle of module entry 2 at byte offset 92"},
        Refusal{"CutInsideReserved", cutTo(55), {"IMAGE"},
                "IMAGE: file too short for the reserved field of module entry 0 at byte offset 54"},
        Refusal{"CutInsideResult", cutTo(58), {"IMAGE"},
                "IMAGE: file too short for the result of module entry 0 at byte offset 56"},
        Refusal{"CutInsidePathLength", cutTo(80), {"IMAGE"},
                "IMAGE: file too short for the path length of module entry 1 at byte offset 80"},
        Refusal{"CutInsidePath", cutTo(91), {"IMAGE"},
                "IMAGE: file too short for the path of module entry 1 at byte offset 84"},
        Refusal{"ReservedNotZero", putByte(75, 1), {"IMAGE"},
                "IMAGE: reserved field of module entry 1 is not 0 at byte offset 74"},
        Refusal{"PathTooLong", put32(60, 1024), {"IMAGE"},
                "IMAGE: path length 1024 of module entry 0 is over 1023 at byte offset 60"},
        Refusal{"NulInPath", putByte(66, 0), {"IMAGE"},
                "IMAGE: NUL inside the path of module entry 0 at byte offset 66"},
        Refusal{"SameHandleTwice", putByte(72, 1), {"IMAGE"},
                "IMAGE: module entry 1 repeats handle 1 at byte offset 72"},
        Refusal{"BytesAfterTheLastEntry", append(3), {"IMAGE"},
                "IMAGE: bytes after the last module entry at byte offset 92"},
        Refusal{"StandardInput", putByte(0, 'q'), {"-"},
                "standard input: not a snapshot image"},
        Refusal{"MissingFile", unchanged, {"IMAGE.missing"},
                "IMAGE.missing: cannot open: No such file or directory"},
        Refusal{"Directory", unchanged, {"DIR"}, "DIR: cannot read: it is a directory"},
        Refusal{"NoArgument", unchanged, {}, "missing image file (see vemo-replay --help)"},
        Refusal{"EmptyImageName", unchanged, {""},
                "'' is not a file name (see vemo-replay --help)"},
        Refusal{"EmptyFileName", unchanged, {"IMAGE", ""},
                "'' is not a file name (see vemo-replay --help)"},
        Refusal{"UnknownOption", unchanged, {"--verbose"},
                "unknown option '--verbose' (see vemo-replay --help)"},
        Refusal{"UnknownOptionAfterTheImage", unchanged, {"IMAGE", "-x"},
                "unknown option '-x' (see vemo-replay --help)"},
        Refusal{"DeclaredBufferPastTheFileEnd", put32(12, 0x4000000), {"IMAGE"},
                "IMAGE: file too short for the buffer image of 67108864 bytes at byte offset 20"}),
    [](const testing::TestParamInfo<Refusal>& info) { return info.param.name; });

// The header is read and judged first: a file that is not an image is not
// read on. Standard input shares its file offset with the test, which shows
// how far the program read.
TEST(Replay, ABadHeaderEndsTheReading) {
    ScratchDir dir;
    std::vector<UCHAR> bytes = validImage();
    // One wrong byte in the magic is enough to condemn the file; the filler after it makes 1 MiB,
    // 16 times the bound checked below.
    bytes[0] = 'X';
    bytes.resize(1 << 20, 'z');
    std::string name = dir.write("large", bytes);
    int status = 0;
    // The bound leaves room for reading in blocks, beyond the few header bytes needed, yet a
    // program that read the whole file would exceed it.
    EXPECT_LE(fixture::inputReadBy(VEMO_REPLAY, {"-"}, name, &status), 65536);
    EXPECT_EQ(status, 2);
}

TEST(Replay, HelpGoesToStandardOutput) {
    Outcome outcome = replay(validImage(), {"--help"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    // rfind with position 0 can match only at the very start, so this checks the prefix and leaves
    // the rest of the help text free to change.
    EXPECT_EQ(outcome.out.rfind("usage: vemo-replay ", 0), 0u) << outcome.out;
}

// ---------------------------------------------------------------------------
// Valid images: the report, as vemo writes it.

struct Report {
    const char* name;
    // A function rather than a finished fixture, so the snapshot is built when the test runs.
    Fixture (*make)();
    std::vector<std::string> args;
    std::string out;
};

void PrintTo(const Report& c, std::ostream* os) { *os << c.name; }

class FullReports : public testing::TestWithParam<Report> {};

TEST_P(FullReports, WritesTheReportStatus0) {
    // Standard output, standard error and status are compared together, so a stray message fails
    // the test even when the report is right.
    EXPECT_EQ(replay(GetParam().make, GetParam().args), reported(GetParam().out));
}

// Shared by two cases, so that reading by name and reading from standard input must give the same
// text. A process line starts with its number, and the lines of its files follow with a leading
// tab.
const std::string SAMPLE_REPORT =
    TABLE_HEADER +
    "1\t0\t#2\tpmshell\n"
    "\t3\t    1536 a----r 0x0042 c:\\config.sys\n"
    "\t7\t      12 ------ 0x0012 c:\\data\\log.txt\n"
    "2\t1\t#2\tedit\n"
    "\t8\t123456789 a----- 0x2041 d:\\work\\notes.txt\n" +
    LISTING_HEADER + "12\t 2097152 ---sh- 0x0091 D:\\SWAPPER.DAT\n";

// In UnnamedPrograms, processes 2 and 4 keep the tab before an empty name, and process 3 has a
// placeholder line where a file would stand. PointerRecordOnly has neither processes nor files,
// and both headers must still be written.
INSTANTIATE_TEST_SUITE_P(
    Cases, FullReports,
    testing::Values(
        Report{"SampleSystem", fixture::sampleSystem, {"IMAGE"}, SAMPLE_REPORT},
        Report{"SampleSystemFromStandardInput", fixture::sampleSystem, {"-"}, SAMPLE_REPORT},
        Report{"UnnamedPrograms", fixture::unnamedPrograms, {"IMAGE"},
               TABLE_HEADER +
                   "1\t0\t#1\tmain\n"
                   "\t4\t      10 a----- 0x0012 c:\\a.log\n"
                   "2\t1\t#1\t\n"
                   "\t5\t      20 -----r 0x0040 c:\\b.log\n"
                   "3\t1\t#0\twinos2\n"
                   "\t??? null ???\n"
                   "4\t1\t#0\t\n" +
                   LISTING_HEADER + "6\t       0 ------ 0x0000 \\DEV\\CON\n"},
        Report{"PointerRecordOnly", fixture::pointerRecordOnly, {"IMAGE"},
               TABLE_HEADER + LISTING_HEADER}),
    [](const testing::TestParamInfo<Report>& info) { return info.param.name; });

TEST(Replay, ImageLargerThanTheFirstSnapshotBuffer) {
    Fixture f = fixture::largeSystem();
    // Guards the test's purpose: if the fixture fitted into the first buffer, the report below
    // would come out right without any retry.
    ASSERT_GT(f.snapshot.bytes().size(), vemo::SNAPSHOT_BUFFER_SIZE);
    // Only a retry with a larger buffer reaches the records at the end.
    EXPECT_EQ(replay(fixture::largeSystem),
              reported(TABLE_HEADER +
                       "7\t0\t#2\tbig\n"
                       "\t40\t     100 ------ 0x0000 c:\\near.dat\n"
                       "\t41\t     200 ------ 0x0000 c:\\far.dat\n" +
                       LISTING_HEADER + "42\t     300 ------ 0x0000 C:\\LAST.DAT\n"));
}

// ---------------------------------------------------------------------------
// Valid images whose snapshot breaks the layout: what was printed before the
// break stays, then the core's one line and status 1.

struct Break {
    const char* name;
    Fixture (*make)();
    // The text behind "bad snapshot: ", without the newline.
    std::string fault;
};

void PrintTo(const Break& c, std::ostream* os) { *os << c.name; }

class BrokenSnapshots : public testing::TestWithParam<Break> {};

// Checked whole before anything is printed: no report, one line naming
// the image, status 1.
TEST_P(BrokenSnapshots, OneLineFromTheReportStatus1) {
    // Status 1 sets these apart from the refused files with status 2: here the image file is well
    // formed and the snapshot inside it is not. Standard output must be empty even where the fault
    // lies in a later chain, such as that of the file-system records.
    EXPECT_EQ(replay(GetParam().make),
              (Outcome{"", "vemo-replay: IMAGE: bad snapshot: " + GetParam().fault + "\n", 1}));
}

// With the base at 0x10000 and 8 KiB of buffer, the snapshot ends at 0x12000. An address "lies
// outside" when it is below the base, as 0xfff0 is, or at the end or beyond, as 0x12000 and
// 0x20000 are. A record "runs past the end" when it starts inside but does not fit: at 0x11fe2
// only 30 bytes remain, and at 0x11ffc only 4. The loop cases have addresses inside the snapshot,
// so only following the chain can reveal them.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenSnapshots,
    testing::Values(
        Break{"AddressBelowBase", fixture::addressBelowBase,
              "process record at 0x0000fff0 lies outside the snapshot"},
        Break{"AddressPastExtent", fixture::addressPastExtent,
              "file-system record at 0x00012000 lies outside the snapshot"},
        Break{"RecordPastExtent", fixture::recordPastExtent,
              "process record at 0x00011fe2 runs past the end of the snapshot"},
        Break{"HandleListPastExtent", fixture::handleListPastExtent,
              "handle list at 0x00011ffc runs past the end of the snapshot"},
        Break{"PathWithoutNul", fixture::pathWithoutNul,
              "path of file-system record at 0x00011fe9 has no NUL inside the snapshot"},
        Break{"SftOutside", fixture::sftOutside,
              "SFT entry at 0x00020000 lies outside the snapshot"},
        Break{"ProcessChainLoop", fixture::processChainLoop,
              "process chain at 0x0001007c loops back"},
        Break{"FileSystemChainLoop", fixture::fileSystemChainLoop,
              "file-system chain at 0x0001102d loops back"},
        Break{"LibraryChainLoop", fixture::libraryChainLoop,
              "library chain at 0x00011018 loops back"}),
    [](const testing::TestParamInfo<Break>& info) { return info.param.name; });

}  // namespace
