// Process names from module paths, and the marking of module files.
#include <gtest/gtest.h>

#include "run_report.h"
#include "snapshot_builder.h"

namespace {

using fixture::LISTING_HEADER;
using fixture::Modules;
using fixture::reported;
using fixture::runReport;
using fixture::SnapshotBuilder;
using fixture::TABLE_HEADER;

// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct NameCase {
    const char* name;
    const char* modulePath;
    const char* processName;
};

class ProcessName : public testing::TestWithParam<NameCase> {};

// The single process has module handle 7 and no file handles, so its name is the one part of the
// report that changes from case to case.
TEST_P(ProcessName, IsTheLowerCaseBaseNameWithoutExtension) {
    SnapshotBuilder s;
    s.addProcess({1, 0, 7, {}});
    EXPECT_EQ(runReport(s, {{7, {0, GetParam().modulePath}}}),
              reported(TABLE_HEADER + "1\t0\t#0\t" + GetParam().processName + "\n" +
                       LISTING_HEADER));
}

// The base name starts after the last backslash, and the extension at its last full stop, unless
// that is its first character: "X.Y.EXE" gives "x.y", but ".Tool" stays ".tool". In
// OnlyAToZLowered, @ and [ are the neighbours of A and Z in ASCII and catch a range that is one
// too wide. The literal is split after \xC9 because the D that follows would be read as another
// hexadecimal digit.
INSTANTIATE_TEST_SUITE_P(
    Paths, ProcessName,
    testing::Values(NameCase{"Plain", "D:\\APPS\\EDIT.EXE", "edit"},
                    NameCase{"CutAtLastFullStop", "D:\\APPS\\X.Y.EXE", "x.y"},
                    NameCase{"FullStopOnlyInDirectory", "D:\\MY.DIR\\TOOL", "tool"},
                    NameCase{"LeadingDotIsNoExtension", "\\home\\u\\.local\\bin\\.Tool", ".tool"},
                    NameCase{"LeadingDotBeforeAnExtension", "C:\\.PROFILE.CMD", ".profile"},
                    NameCase{"DotDirectoryAndPlainName", "\\home\\u\\.local\\bin\\tool", "tool"},
                    NameCase{"NoBackslash", "TOOL.EXE", "tool"},
                    NameCase{"NoFullStop", "C:\\BIN\\Tool", "tool"},
                    NameCase{"EndsInBackslash", "C:\\BIN\\", ""},
                    NameCase{"OnlyAToZLowered", "C:\\\xC4PP\\\xC9" "Dit@[Z].EXE", "\xC9" "dit@[z]"},
                    NameCase{"EmptyPath", "", ""}),
    [](const testing::TestParamInfo<NameCase>& info) { return info.param.name; });

TEST(ProcessNaming, MarksEveryRecordOfTheModulePathIgnoringCaseOfAToZOnly) {
    SnapshotBuilder s;
    s.addProcess({1, 0, 7, {}, 0, fixture::HandleList::Missing});
    s.addFile({"D:\\APPS\\EDIT.EXE", 1});
    s.addFile({"D:\\Apps\\edit.exe", 2});       // a second record of the same path
    s.addFile({"\\APPS\\EDIT.EXE", 3});          // the same file in another form
    s.addFile({"D:\\APPS\\EDIT.EXE.BAK", 4});
    s.addFile({"D:\\\xC4PPS\\EDIT.EXE", 5});
    s.addFile({"D:\\\xE4PPS\\EDIT.EXE", 6});    // differs in a letter outside A to Z
    s.addFile({"D:\\\xC4pps\\Edit.exe", 7});
    Modules modules{{7, {0, "d:\\apps\\EDIT.exe"}}};
    // Marking shows by absence: files 1 and 2 match the module path and are missing from the
    // listing, while 3 to 7 appear with their paths as stored. The null line comes from the
    // missing handle list, which does not prevent the marking.
    EXPECT_EQ(runReport(s, modules),
              reported(TABLE_HEADER + "1\t0\t#0\tedit\n\t??? null ???\n" + LISTING_HEADER +
                       "3\t       0 ------ 0x0000 \\APPS\\EDIT.EXE\n"
                       "4\t       0 ------ 0x0000 D:\\APPS\\EDIT.EXE.BAK\n"
                       "5\t       0 ------ 0x0000 D:\\\xC4PPS\\EDIT.EXE\n"
                       "6\t       0 ------ 0x0000 D:\\\xE4PPS\\EDIT.EXE\n"
                       "7\t       0 ------ 0x0000 D:\\\xC4pps\\Edit.exe\n"));
}

// The order of the processes matters. The first one's path is what a later failed query could
// wrongly reuse, and file 1 is there to be marked if that happens. File 2 is the path that comes
// with results 6 and 87, and it must stay in the listing too.
TEST(ProcessNaming, ResultsOtherThanSuccessNameAndMarkNothingOfTheirOwn) {
    SnapshotBuilder s;
    s.addProcess({1, 0, 1, {}});   // named; leaves "D:\APPS\edit" in the path buffer
    s.addProcess({2, 0, 2, {}});   // result 6, handle in the library chain
    s.addProcess({3, 0, 3, {}});   // result 6, handle unknown
    s.addProcess({4, 0, 4, {}});   // any other result
    s.addLibrary(9);
    // Second in the chain, so finding it takes a search past handle 9.
    s.addLibrary(2);
    s.addFile({"D:\\APPS\\EDIT", 1});
    s.addFile({"D:\\APPS\\OTHER.EXE", 2});
    Modules modules{{1, {0, "D:\\APPS\\EDIT.EXE"}},
                    {2, {6, "D:\\APPS\\OTHER.EXE"}},
                    {4, {87, "D:\\APPS\\OTHER.EXE"}}};
    EXPECT_EQ(runReport(s, modules),
              reported(TABLE_HEADER +
                       "1\t0\t#0\tedit\n"
                       "2\t0\t#0\twinos2\n"
                       "3\t0\t#0\t\n"
                       "4\t0\t#0\t\n" +
                       LISTING_HEADER +
                       "1\t       0 ------ 0x0000 D:\\APPS\\EDIT\n"
                       "2\t       0 ------ 0x0000 D:\\APPS\\OTHER.EXE\n"));
}

TEST(ProcessNaming, MarksBeforeTheHandleListIsRead) {
    // The module file is lower-cased by naming, so the line under the
    // process shows it as marked; it is listed nowhere else.
    SnapshotBuilder s;
    // The process holds handle 4, which is its own module file.
    s.addProcess({1, 0, 7, {4}});
    s.addFile({"C:\\BIN\\RUN.EXE", 4, 10, 0x01, 0x20});
    // A marked file stays out of the final listing but still gets its line under the process that
    // holds it.
    EXPECT_EQ(runReport(s, {{7, {0, "C:\\BIN\\RUN.EXE"}}}),
              reported(TABLE_HEADER + "1\t0\t#1\trun\n\t4\t      10 -----r 0x0020 c:\\bin\\run.exe\n" +
                       LISTING_HEADER));
}

}  // namespace
