// Snapshots whose records overlap the bytes the report edits as it goes (the
// handle-list repair, the lower-casing of listed paths): later steps must
// read what the edits left, and no walk may lose its way. The run helper
// also checks that the indexed lookups answer exactly as plain walks.
#include <gtest/gtest.h>

#include "run_report.h"
#include "snapshot_builder.h"

namespace {

using fixture::HandleList;
using fixture::LISTING_HEADER;
using fixture::Outcome;
using fixture::reported;
using fixture::runReport;
using fixture::SnapshotBuilder;
using fixture::TABLE_HEADER;
using vemo::qsFrec_t;
using vemo::qsPrec_t;
using vemo::QSADDR;

TEST(SelfEditingSnapshot, ARepairThatClosesTheProcessChainIntoALoopStillEnds) {
    // B's repair stores 1 into the first word of C, which stands over B's
    // tail: C becomes a process record whose link leads back to Z.
    SnapshotBuilder s;
    QSADDR z = s.addProcess({1, 0, 0, {}});
    s.addProcess({2, 0, 0, {}});
    QSADDR b = s.addProcess({3, 0, 0, {}, 0, HandleList::Missing});
    QSADDR c = b + offsetof(qsPrec_t, pFSRec);
    s.put32(b + offsetof(qsPrec_t, pShrMemRec), 1);
    s.put32(b + offsetof(qsPrec_t, pThrdRec), c);
    s.put32(c + offsetof(qsPrec_t, pThrdRec), z);
    s.put16(c + offsetof(qsPrec_t, pid), 4);
    char fault[80];
    std::snprintf(fault, sizeof fault, "vemo: bad snapshot: process chain at 0x%08x loops back\n",
                  unsigned(c));
    const std::string firstThree = "1\t0\t#0\t\n2\t0\t#0\t\n3\t0\t#0\t\n";
    EXPECT_EQ(runReport(s), (Outcome{TABLE_HEADER + firstThree + "4\t0\t#0\t\n\t??? null ???\n" +
                                         "1\t0\t#0\t\n2\t0\t#0\t\n3\t0\t#0\t\n",
                                     fault, 1}));
}

TEST(SelfEditingSnapshot, AnAncestorsListUnderALowerCasedPathIsReadAsEdited) {
    // The parent's one entry is the bytes "AB" of a path; once the first
    // child's line lower-cases that path, the entry reads "ab" (0x6261),
    // which the second child then holds through its parent.
    SnapshotBuilder s;
    QSADDR parent = s.addProcess({1, 0, 0, {}, 1});
    s.addProcess({2, 1, 0, {7}});
    s.addProcess({3, 1, 0, {0x6261}});
    QSADDR path = s.addFile({"C:\\AB", 7});
    s.addFile({"C:\\X", 0x6261});
    s.put32(parent + offsetof(qsPrec_t, pFSRec), path + offsetof(qsFrec_t, name) + 3);
    EXPECT_EQ(runReport(s), reported(TABLE_HEADER +
                                     "1\t0\t#1\t\n"
                                     "2\t1\t#1\t\n"
                                     "\t7\t       0 ------ 0x0000 c:\\ab\n"
                                     "3\t1\t#1\t\n" +
                                     LISTING_HEADER + "25185\t       0 ------ 0x0000 C:\\X\n"));
}

}  // namespace
