// File lines, the lookup of a system file number, and the listing of the
// files nothing accounted for.
#include <gtest/gtest.h>

#include <vector>

#include "run_report.h"
#include "snapshot_builder.h"
#include "file_lines.h"
#include "os2_model.h"
#include "replay_platform.h"
#include "snapshot_tables.h"

namespace {

using fixture::File;
using fixture::LISTING_HEADER;
using fixture::reported;
using fixture::runReport;
using fixture::SnapshotBuilder;
using fixture::TABLE_HEADER;
using vemo::QSADDR;

// A builder's snapshot as a model, for calling the operations directly.
struct HeldSnapshot {
    // Checks how a file line is formatted, how a system file number finds its record, and which
    // records the closing listing shows. Snapshots are built in memory with SnapshotBuilder. Some
    // tests pass them to runReport and compare the whole report; others go through HeldSnapshot,
    // which decodes the bytes to tables, turns those into a model and lets printfilerec or lsfn
    // write to a temporary file that is read back. The steps depend on each other: the marks are
    // sized last, from the number of files in the finished model, and only the model and marks
    // outlive the constructor.
    explicit HeldSnapshot(const SnapshotBuilder& s) {
        std::vector<vemo::UCHAR> bytes = s.bytes();
        vemo::SnapshotTables tables;
        vemo::decodeSnapshot(vemo::Snapshot{bytes.data(), s.base(), vemo::ULONG(bytes.size())},
                             &tables);
        vemo::ReplayPlatform platform(bytes, s.base(), {});
        vemo::modelFromTables(platform, tables, &model);
        marks.listed.assign(model.files.size(), false);
    }
    vemo::SnapshotModel model;
    vemo::Marks marks;
};

struct LineCase {
    const char* name;
    File file;
    const char* prefix;
    std::string expected;
};

class FileLine : public testing::TestWithParam<LineCase> {};

// The builder holds a single file, so row 0 is the one under test.
TEST_P(FileLine, IsFormattedFromTheFirstSftEntry) {
    SnapshotBuilder s;
    s.addFile(GetParam().file);
    HeldSnapshot held(s);
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    long written = vemo::printfilerec(held.model, out, GetParam().prefix, 0, false);
    std::string line = fixture::contentOf(out);
    std::fclose(out);
    EXPECT_EQ(line, GetParam().expected);
    // The return value counts the whole line, prefix and newline included: 30 for InTheListing.
    EXPECT_EQ(written, long(line.size()));
}

// The attribute letters adlshr stand for the bits 0x20, 0x10, 0x08, 0x04, 0x02 and 0x01 from left
// to right, with a dash for a clear bit. So 0x21 gives a----r and 0x14 gives -d-s--. The size is
// padded to eight characters and pushes the rest to the right when it is longer.
INSTANTIATE_TEST_SUITE_P(
    Fields, FileLine,
    testing::Values(
        LineCase{"UnderAProcess", {"c:\\config.sys", 27, 1536, 0x21, 0x42}, "\t",
                 "\t27\t    1536 a----r 0x0042 c:\\config.sys\n"},
        LineCase{"InTheListing", {"C:\\X", 1, 0, 0, 0}, "", "1\t       0 ------ 0x0000 C:\\X\n"},
        LineCase{"AllSixLetters", {"A", 2, 12345678, 0x3F, 0xFFFF}, "",
                 "2\t12345678 adlshr 0xffff A\n"},
        LineCase{"BitsAbove20NotShown", {"A", 3, 1, 0xFFC0, 0x1000}, "",
                 "3\t       1 ------ 0x1000 A\n"},
        LineCase{"EachLetterInItsPlace", {"A", 4, 1, 0x14, 0x0abc}, "",
                 "4\t       1 -d-s-- 0x0abc A\n"},
        LineCase{"WideSizeWidensTheLine", {"A", 65535, 123456789, 0x08, 7}, "",
                 "65535\t123456789 --l--- 0x0007 A\n"},
        LineCase{"SizeFrom2GiBPrintsUnsigned", {"A", 5, 0x80000000u, 0x10, 0}, "",
                 "5\t2147483648 -d---- 0x0000 A\n"},
        LineCase{"LargestSize", {"A", 6, 0xFFFFFFFFu, 0x02, 0}, "",
                 "6\t4294967295 ----h- 0x0000 A\n"},
        LineCase{"LongPathPastTheDeclaredBytes", {"D:\\A\\VERY\\LONG\\PATH.TXT", 7, 0, 0, 0}, "",
                 "7\t       0 ------ 0x0000 D:\\A\\VERY\\LONG\\PATH.TXT\n"},
        LineCase{"SecondSftEntryNotPrinted", {"B", 8, 9, 0x01, 0x22, {99}}, "",
                 "8\t       9 -----r 0x0022 B\n"}),
    [](const testing::TestParamInfo<LineCase>& info) { return info.param.name; });

// One leading backslash is skipped, and the next byte must then be A to Z. A second backslash, an
// empty rest or a byte outside ASCII fails, and so do @ and [, the direct neighbours of that
// range.
TEST(UnattributedListing, ShowsRecordsWhoseFirstSignificantCharacterIsUpperCase) {
    SnapshotBuilder s;
    const char* paths[] = {
        "C:\\SHOWN",   "\\SERVER\\SHOWN", "c:\\lower",  "\\\\SERVER\\SHARE", "\\", "",
        "1:\\DIGIT",   "@AT",             "[BRACKET",   "\xC4\\ACCENTED",    "\\a", "Z",
        "\\\xC4UMLAUT", "A",
    };
    // Numbers run from 1 in the order of the array, so a number in the output tells which path was
    // shown: 12 is "Z".
    vemo::USHORT sfn = 1;
    for (const char* path : paths)
        s.addFile({path, sfn++});
    EXPECT_EQ(runReport(s), reported(TABLE_HEADER + LISTING_HEADER +
                                     "1\t       0 ------ 0x0000 C:\\SHOWN\n"
                                     "2\t       0 ------ 0x0000 \\SERVER\\SHOWN\n"
                                     "12\t       0 ------ 0x0000 Z\n"
                                     "14\t       0 ------ 0x0000 A\n"));
}

TEST(UnattributedListing, ListsEveryRecordWhenAskedForAll) {
    SnapshotBuilder s;
    s.addFile({"c:\\lower", 1});
    s.addFile({"", 2});
    s.addFile({"C:\\UPPER", 3});
    HeldSnapshot held(s);
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    // An accounted-for record shows its path in lower case.
    held.marks.listed[2] = true;
    // With true as the last argument the first character no longer matters, so the lower-case and
    // the empty path are listed too.
    vemo::lsfn(held.model, held.marks, out, true);
    EXPECT_EQ(fixture::contentOf(out),
              "SFN\t  SIZE   ATTRIB PATH\n"
              "1\t       0 ------ 0x0000 c:\\lower\n"
              "2\t       0 ------ 0x0000 \n"
              "3\t       0 ------ 0x0000 c:\\upper\n");
    std::fclose(out);
}

// The process holds 4 and 6. Number 4 finds FIRST, so SECOND, which has the same number, stays
// unaccounted for and is listed. Number 6 occurs only as a later entry of MULTI, so it finds
// nothing and prints no line, though #OPEN still says 2.
TEST(FileLookup, FindsTheFirstRecordByItsFirstSftEntryOnly) {
    SnapshotBuilder s;
    s.addProcess({1, 0, 0, {4, 6}});
    s.addFile({"C:\\FIRST", 4});
    s.addFile({"C:\\SECOND", 4});
    s.addFile({"C:\\MULTI", 5, 0, 0, 0, {6}});
    EXPECT_EQ(runReport(s), reported(TABLE_HEADER + "1\t0\t#2\t\n"
                                                    "\t4\t       0 ------ 0x0000 c:\\first\n" +
                                     LISTING_HEADER +
                                     "4\t       0 ------ 0x0000 C:\\SECOND\n"
                                     "5\t       0 ------ 0x0000 C:\\MULTI\n"));
}

// BEHIND is neither found by its number 2 nor listed at the end, although its path is in upper
// case: nothing past the foreign record is reached.
TEST(FileLookup, ARecordOfAnotherTypeEndsTheChain) {
    SnapshotBuilder s;
    s.addProcess({1, 0, 0, {1, 2}});
    s.addFile({"C:\\BEFORE", 1});
    QSADDR other = s.addFile({"C:\\OTHER", 3});
    s.addFile({"C:\\BEHIND", 2});
    // Overwrites the first 32 bits of the record, which hold its type.
    s.put32(other, 9);
    EXPECT_EQ(runReport(s), reported(TABLE_HEADER + "1\t0\t#2\t\n"
                                                    "\t1\t       0 ------ 0x0000 c:\\before\n" +
                                     LISTING_HEADER));
}

// With the very first record foreign there are no files at all, so SECOND is missing from the
// listing and the process line stands alone with its count of 1.
TEST(FileLookup, AFirstRecordOfAnotherTypeEmptiesTheChain) {
    SnapshotBuilder s;
    s.addProcess({1, 0, 0, {1}});
    QSADDR first = s.addFile({"C:\\FIRST", 1});
    s.addFile({"C:\\SECOND", 2});
    s.put32(first, 1);
    EXPECT_EQ(runReport(s), reported(TABLE_HEADER + "1\t0\t#1\t\n" + LISTING_HEADER));
}

}  // namespace
