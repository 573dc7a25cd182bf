// The report as a whole: the process table, the walk of the process chain,
// handle lists and their repair, the separator and the listing behind it.
#include <functional>

#include <gtest/gtest.h>

#include "run_report.h"
#include "snapshot_builder.h"

namespace {

using fixture::File;
using fixture::HandleList;
using fixture::LISTING_HEADER;
using fixture::Modules;
using fixture::Process;
using fixture::reported;
using fixture::runReport;
using fixture::SnapshotBuilder;
using fixture::TABLE_HEADER;
using vemo::qsPrec_t;
using vemo::QSADDR;

// Process 2 is a child of 1, so handle 3, which both hold, is printed under 1 only. File 9 is in
// no handle list, yet it is missing from the listing because its path is the module path of
// process 1. That leaves file 12 alone there, with its path still in uppercase.
TEST(ProcessTable, FullReport) {
    SnapshotBuilder s;
    s.addProcess({1, 0, 10, {3, 7}});
    // A count of -1 goes by the handles given, two here, which the table prints as #2.
    s.addProcess({2, 1, 11, {3, 8}, -1, HandleList::Direct, 0, 2});
    s.addFile({"C:\\OS2\\PMSHELL.EXE", 9, 4096, 0x21, 0x20});
    s.addFile({"C:\\CONFIG.SYS", 3, 1536, 0x21, 0x42});
    s.addFile({"C:\\DATA\\LOG.TXT", 7, 12, 0, 0x12});
    s.addFile({"D:\\WORK\\NOTES.TXT", 8, 123456789, 0x20, 0x2041});
    s.addFile({"D:\\SWAPPER.DAT", 12, 2097152, 0x06, 0x0091});
    // The table prints a module's base name in lowercase without its extension, so
    // D:\APPS\Edit.Exe gives edit.
    Modules modules{{10, {0, "C:\\OS2\\PMSHELL.EXE"}}, {11, {0, "D:\\APPS\\Edit.Exe"}}};
    EXPECT_EQ(runReport(s, modules),
              reported(TABLE_HEADER +
                       "1\t0\t#2\tpmshell\n"
                       "\t3\t    1536 a----r 0x0042 c:\\config.sys\n"
                       "\t7\t      12 ------ 0x0012 c:\\data\\log.txt\n"
                       "2\t1\t#2\tedit\n"
                       "\t8\t123456789 a----- 0x2041 d:\\work\\notes.txt\n" +
                       LISTING_HEADER + "12\t 2097152 ---sh- 0x0091 D:\\SWAPPER.DAT\n"));
}

// Files "C:\Fn" with system file number n, for the numbers given.
void addFiles(SnapshotBuilder& s, std::initializer_list<vemo::USHORT> numbers) {
    // The order of the numbers matters, because the listing prints files in the order they were
    // added.
    for (vemo::USHORT n : numbers)
        s.addFile({"C:\\F" + std::to_string(n), n});
}

// The line of file n under a process has a leading tab and the path in lowercase. Files from
// addFiles have size 0, no attributes and mode 0, so only the number varies.
std::string listed(int n) {
    return "\t" + std::to_string(n) + "\t       0 ------ 0x0000 c:\\f" + std::to_string(n) + "\n";
}

// The line of file n in the closing listing, for a file no process was shown with, has no leading
// tab and keeps its path in uppercase.
std::string unlisted(int n) {
    return std::to_string(n) + "\t       0 ------ 0x0000 C:\\F" + std::to_string(n) + "\n";
}

// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct ReportCase {
    const char* name;
    // Runs inside the test body on a fresh builder, so no case sees the records of another.
    std::function<void(SnapshotBuilder&)> build;
    std::string expected;
};

class ProcessWalk : public testing::TestWithParam<ReportCase> {};

// No modules are given here, so process names come out empty and the expected process lines end in
// a tab.
TEST_P(ProcessWalk, WritesTheWholeReport) {
    SnapshotBuilder s;
    GetParam().build(s);
    EXPECT_EQ(runReport(s), reported(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProcessWalk,
    testing::Values(
        ReportCase{"FirstRecordNotAProcessGivesEmptyTable",
                   [](SnapshotBuilder& s) {
                       QSADDR p = s.addProcess({1, 0, 0, {1}});
                       // Overwriting the type of the first record ends the walk before it prints
                       // anything, so file 1 stays unclaimed although the record lists it.
                       s.put32(p + offsetof(qsPrec_t, RecType), 2);
                       addFiles(s, {1});
                   },
                   TABLE_HEADER + LISTING_HEADER + unlisted(1)},
        ReportCase{"NextRecordFollowsThreadRecordsWhereverTheyLie",
                   [](SnapshotBuilder& s) {
                       // A decoy process record between the first one and its
                       // thread records is never visited.
                       QSADDR first = s.addProcess({1, 0, 0, {}});
                       s.addProcess({9, 0, 0, {}});
                       QSADDR threads = s.base() + 0x400;
                       s.put32(first + offsetof(qsPrec_t, pThrdRec), threads);
                       // With three thread records at threads, the next process record is looked
                       // for 84 bytes further on, which is 28 bytes for each.
                       s.put16(first + offsetof(qsPrec_t, cTCB), 3);
                       // Must come before the next addProcess, whose record it places.
                       s.placeNextAt(threads + 84);
                       s.addProcess({2, 0, 0, {}});
                   },
                   TABLE_HEADER + "1\t0\t#0\t\n2\t0\t#0\t\n" + LISTING_HEADER},
        ReportCase{"HandleListEndsAtZero",
                   [](SnapshotBuilder& s) {
                       // The table still prints the full count of 5, but the zero in third place
                       // hides 9 and 4, so both turn up in the listing.
                       s.addProcess({1, 0, 0, {3, 7, 0, 9, 4}});
                       addFiles(s, {3, 7, 9, 4});
                   },
                   TABLE_HEADER + "1\t0\t#5\t\n" + listed(3) + listed(7) + LISTING_HEADER +
                       unlisted(9) + unlisted(4)},
        ReportCase{"HandleListEndsAtFFFF",
                   [](SnapshotBuilder& s) {
                       s.addProcess({1, 0, 0, {12, 0xFFFF, 14}});
                       addFiles(s, {12, 14});
                   },
                   TABLE_HEADER + "1\t0\t#3\t\n" + listed(12) + LISTING_HEADER + unlisted(14)},
        ReportCase{"HandleListEndsAfterCountEntries",
                   [](SnapshotBuilder& s) {
                       // The count of 2 overrules the three handles given, so 5 lies past the end
                       // of the list.
                       s.addProcess({1, 0, 0, {3, 4, 5}, 2});
                       addFiles(s, {3, 4, 5});
                   },
                   TABLE_HEADER + "1\t0\t#2\t\n" + listed(3) + listed(4) + LISTING_HEADER +
                       unlisted(5)},
        ReportCase{"HandleWithoutFileRecordIsPassedOver",
                   [](SnapshotBuilder& s) {
                       // Nothing is printed for 6, but the walk goes on to 7 and the count stays
                       // 3.
                       s.addProcess({1, 0, 0, {3, 6, 7}});
                       addFiles(s, {3, 7});
                   },
                   TABLE_HEADER + "1\t0\t#3\t\n" + listed(3) + listed(7) + LISTING_HEADER},
        ReportCase{"ListBehindSharedMemoryEntries",
                   [](SnapshotBuilder& s) {
                       // The three shared memory entries take 2 bytes each, so the handles start 6
                       // bytes after the first of them.
                       s.addProcess({1, 0, 0, {5, 6}, -1, HandleList::BehindShrMem, 3});
                       addFiles(s, {5, 6});
                   },
                   TABLE_HEADER + "1\t0\t#2\t\n" + listed(5) + listed(6) + LISTING_HEADER},
        ReportCase{"ListAtSharedMemoryWhenItHasNoEntries",
                   [](SnapshotBuilder& s) {
                       // With no entries to skip, the handles start exactly where the shared
                       // memory list does.
                       s.addProcess({1, 0, 0, {5}, -1, HandleList::BehindShrMem, 0});
                       addFiles(s, {5});
                   },
                   TABLE_HEADER + "1\t0\t#1\t\n" + listed(5) + LISTING_HEADER},
        ReportCase{"NoHandleListGivesNullMarkerWhateverTheCount",
                   [](SnapshotBuilder& s) {
                       // The count of 4 is printed as it stands, but with no list to read the
                       // marker follows and file 5 stays unclaimed.
                       s.addProcess({1, 0, 0, {5}, 4, HandleList::Missing});
                       // A count of 0 gives the marker too, unlike an empty list that is present,
                       // which prints nothing below the process line.
                       s.addProcess({2, 0, 0, {}, 0, HandleList::Missing});
                       addFiles(s, {5});
                   },
                   TABLE_HEADER + "1\t0\t#4\t\n\t??? null ???\n2\t0\t#0\t\n\t??? null ???\n" +
                       LISTING_HEADER + unlisted(5)},
        ReportCase{"EmptyHandleListGivesOnlyTheProcessLine",
                   [](SnapshotBuilder& s) { s.addProcess({1, 0, 0, {5}, 0}); },
                   TABLE_HEADER + "1\t0\t#0\t\n" + LISTING_HEADER},
        ReportCase{"NumbersFrom32768PrintPositive",
                   [](SnapshotBuilder& s) { s.addProcess({40000, 65535, 0, {0}, 65535}); },
                   TABLE_HEADER + "40000\t65535\t#65535\t\n" + LISTING_HEADER}),
    [](const testing::TestParamInfo<ReportCase>& info) { return info.param.name; });

}  // namespace
