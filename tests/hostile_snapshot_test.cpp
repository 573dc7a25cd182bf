// Snapshots that break the layout's invariants: the whole snapshot is
// checked before anything is printed, so such a snapshot gets no report,
// only a line that names the fault and its address. What no chain reaches
// is never judged.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <functional>

#include "run_report.h"
#include "snapshot_builder.h"

namespace {

using fixture::LISTING_HEADER;
using fixture::Outcome;
using fixture::Process;
using fixture::reported;
using fixture::runReport;
using fixture::SnapshotBuilder;
using fixture::TABLE_HEADER;
using vemo::qsFrec_t;
using vemo::qsLrec_t;
using vemo::qsPrec_t;
using vemo::qsPtrRec_t;
using vemo::qsSft_t;
using vemo::QSADDR;
using vemo::ULONG;

// Default builder: base 0x10000, extent 0x2000, so the snapshot ends at
// 0x12000; process records from 0x10040, other data from 0x11000.
const QSADDR END = 0x12000;

// A file-system record laid by hand at address, with its SFT entry in the
// data area, made the head of the file-system chain.
void fileAt(SnapshotBuilder& s, QSADDR address, vemo::USHORT sfn, const std::string& name) {
    // Only the low byte of sfn is stored and the rest of the entry stays zero, so sfn must be
    // below 256.
    std::vector<vemo::UCHAR> sft(sizeof(qsSft_t), 0);
    sft[0] = vemo::UCHAR(sfn);
    s.put32(address + offsetof(qsFrec_t, RecType), vemo::QS_FILESYS);
    s.put32(address + offsetof(qsFrec_t, ctSft), 1);
    // addBytes places the entry and returns its address, which the record needs as its link to the
    // SFT.
    s.put32(address + offsetof(qsFrec_t, pSft), s.addBytes(sft));
    // The name is written without a terminating NUL. At END - 24 an eight-letter name fills the
    // snapshot to its last byte, which is what the two PathWithoutNul cases rely on.
    s.putBytes(address + offsetof(qsFrec_t, name), {name.begin(), name.end()});
    // Replaces the head of the chain, so files added earlier are no longer reached through it.
    s.put32(s.base() + offsetof(qsPtrRec_t, pFSRec), address);
}

// A case either expects a fault, with out empty and err set, or a full report, with err empty. The
// address build returns matters only in the first kind; the others return 0.
struct HostileCase {
    const char* name;
    // Lays the snapshot; returns the address the fault names (if any).
    std::function<QSADDR(SnapshotBuilder&)> build;
    // Standard output must match exactly. It is empty in the fault cases because checking comes
    // before printing.
    std::string out;
    // The line on standard error, "%08x" standing for the address; empty
    // when the snapshot must be reported without fault.
    const char* err;
};

class HostileSnapshot : public testing::TestWithParam<HostileCase> {};

// Runs one case and compares output, error line and exit status together, so a refusal that had
// already printed part of the table would fail.
TEST_P(HostileSnapshot, IsReportedOrRefusedWithoutReadingOutside) {
    SnapshotBuilder s;
    QSADDR address = GetParam().build(s);
    Outcome expected{GetParam().out, "", 0};
    if (*GetParam().err) {
        char line[200];
        // The case's text is the format itself, so it may contain one conversion, the one for
        // address, and the finished line must fit in 200 bytes.
        std::snprintf(line, sizeof line, GetParam().err, address);
        expected.err = line;
        // A refused snapshot ends with status 1, a reported one with 0.
        expected.status = 1;
    }
    // The second argument supplies a name for 7, the value that
    // LibraryChainIsJudgedThoughNoNameQueryWalksIt gives its process. 3 has no name here, which
    // the last case depends on.
    EXPECT_EQ(runReport(s, {{7, {0, "C:\\BIN\\A.EXE"}}}), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileSnapshot,
    testing::Values(
        HostileCase{"ProcessChainBelowBase",
                    [](SnapshotBuilder& s) {
                        // Four bytes below the base of 0x10000, so even a record that reached into
                        // the snapshot would start outside it.
                        s.put32(s.base() + offsetof(qsPtrRec_t, pProcRec), 0xFFFC);
                        return QSADDR(0xFFFC);
                    },
                    "",
                    "vemo: bad snapshot: process record at 0x%08x lies outside the snapshot\n"},
        HostileCase{"ProcessChainPastExtent",
                    [](SnapshotBuilder& s) {
                        // END is the first address behind the snapshot. A record starting exactly
                        // there lies outside, whereas one starting just before it runs past the
                        // end.
                        s.put32(s.base() + offsetof(qsPtrRec_t, pProcRec), END);
                        return END;
                    },
                    "",
                    "vemo: bad snapshot: process record at 0x%08x lies outside the snapshot\n"},
        HostileCase{"PointerRecordCutShort",
                    [](SnapshotBuilder& s) {
                        // Six bytes are too few for the pointer record, so the fault names the
                        // base before any chain can be followed.
                        s.truncate(6);
                        return s.base();
                    },
                    "",
                    "vemo: bad snapshot: pointer record at 0x%08x runs past the end of the "
                    "snapshot\n"},
        HostileCase{"ProcessRecordRunsPastEnd",
                    [](SnapshotBuilder& s) {
                        s.put32(s.base() + offsetof(qsPtrRec_t, pProcRec), END - 4);
                        // The type word fits in the last four bytes and marks a process record, so
                        // the fault must come from the missing remainder and not from a wrong
                        // type.
                        s.put32(END - 4, vemo::QS_PROCESS);
                        return END - 4;
                    },
                    "",
                    "vemo: bad snapshot: process record at 0x%08x runs past the end of the "
                    "snapshot\n"},
        HostileCase{"HandleListRunsPastEnd",
                    [](SnapshotBuilder& s) {
                        // The count claims four entries but only two fit between END - 4 and END.
                        // Neither 1 nor 2 is an end marker, so the third entry would have to be
                        // read at END. The fault names the start of the list and not the entry
                        // that fails.
                        QSADDR p = s.addProcess({1, 0, 0, {}, 4});
                        s.put32(p + offsetof(qsPrec_t, pFSRec), END - 4);
                        s.put16(END - 4, 1);
                        s.put16(END - 2, 2);
                        return END - 4;
                    },
                    "",
                    "vemo: bad snapshot: handle list at 0x%08x runs past the end of the "
                    "snapshot\n"},
        HostileCase{"HandleListEndingBeforeTheEndIsFine",
                    [](SnapshotBuilder& s) {
                        QSADDR p = s.addProcess({1, 0, 0, {}, 4});
                        s.put32(p + offsetof(qsPrec_t, pFSRec), END - 4);
                        s.put16(END - 4, 1);
                        // The same list with an end marker in its last two bytes. Reading stops
                        // there, so the count of 4 does no harm and is still printed as #4.
                        s.put16(END - 2, 0xFFFF);
                        return QSADDR(0);
                    },
                    TABLE_HEADER + "1\t0\t#4\t\n" + LISTING_HEADER, ""},
        HostileCase{"AncestorHandleListRunsPastEnd",
                    [](SnapshotBuilder& s) {
                        // The child comes first in the chain and is sound itself, yet its row must
                        // not appear, because the parent's list is judged before anything is
                        // printed.
                        s.addProcess({2, 1, 0, {5}});
                        QSADDR parent = s.addProcess({1, 0, 0, {}, 3});
                        // One entry fits, 9, and the count is 3, so the second entry would already
                        // lie at END.
                        s.put32(parent + offsetof(qsPrec_t, pFSRec), END - 2);
                        s.put16(END - 2, 9);
                        return END - 2;
                    },
                    "",
                    "vemo: bad snapshot: handle list at 0x%08x runs past the end of the "
                    "snapshot\n"},
        HostileCase{"RepairedListAddressWrapsAround",
                    [](SnapshotBuilder& s) {
                        QSADDR p = s.addProcess({1, 0, 0, {}, 1, fixture::HandleList::Missing, 2});
                        // The list is sought behind two shared memory entries of 2 bytes each:
                        // 0xFFFFFFFE + 4 wraps to 2 in 32 bits. The fault names the wrapped
                        // address, which is below the base.
                        s.put32(p + offsetof(qsPrec_t, pShrMemRec), 0xFFFFFFFE);
                        return QSADDR(2);
                    },
                    "",
                    "vemo: bad snapshot: handle list at 0x%08x lies outside the snapshot\n"},
        HostileCase{"PathWithoutNul",
                    [](SnapshotBuilder& s) {
                        // Here a process holds file 3, so the report would need the path. The next
                        // case has no process, and the path is judged all the same.
                        s.addProcess({1, 0, 0, {3}});
                        fileAt(s, END - 24, 3, "ABCDEFGH");
                        return END - 24;
                    },
                    "",
                    "vemo: bad snapshot: path of file-system record at 0x%08x has no NUL inside "
                    "the snapshot\n"},
        HostileCase{"PathWithoutNulThatNothingPrints",
                    [](SnapshotBuilder& s) {
                        fileAt(s, END - 24, 3, "abcdefgh");
                        return END - 24;
                    },
                    "",
                    "vemo: bad snapshot: path of file-system record at 0x%08x has no NUL inside "
                    "the snapshot\n"},
        HostileCase{"SftEntryOutside",
                    [](SnapshotBuilder& s) {
                        s.addProcess({1, 0, 0, {3}});
                        QSADDR file = s.addFile({"C:\\X", 3});
                        // Overwrites a sound link with an address below the base. The fault names
                        // where the link leads and not the file record that holds it.
                        s.put32(file + offsetof(qsFrec_t, pSft), 0x10);
                        return QSADDR(0x10);
                    },
                    "",
                    "vemo: bad snapshot: SFT entry at 0x%08x lies outside the snapshot\n"},
        HostileCase{"FileSystemLinkOutside",
                    [](SnapshotBuilder& s) {
                        QSADDR file = s.addFile({"C:\\X", 3});
                        // 0x20000 is well behind END at 0x12000, and again the target is named and
                        // not the record with the link.
                        s.put32(file + offsetof(qsFrec_t, pNextRec), 0x20000);
                        return QSADDR(0x20000);
                    },
                    "",
                    "vemo: bad snapshot: file-system record at 0x%08x lies outside the "
                    "snapshot\n"},
        HostileCase{"ProcessChainLoopsOnItself",
                    [](SnapshotBuilder& s) {
                        QSADDR p = s.addProcess({1, 0, 0, {}});
                        // Without thread records the chain goes on at pThrdRec itself, so the
                        // record becomes its own successor.
                        s.put32(p + offsetof(qsPrec_t, pThrdRec), p);
                        return p;
                    },
                    "",
                    "vemo: bad snapshot: process chain at 0x%08x loops back\n"},
        HostileCase{"ProcessChainLoopsThroughThreadRecords",
                    [](SnapshotBuilder& s) {
                        s.addProcess({1, 0, 0, {}});
                        QSADDR second = s.addProcess({2, 0, 0, {}, -1,
                                                      fixture::HandleList::Direct, 0, 2});
                        s.addProcess({3, 0, 0, {}});
                        // The next process record follows the thread records. Two of them take 56
                        // bytes, so a pointer 56 bytes before base + 0x40 leads back to the first
                        // process. The fault names the second record, whose link closes the loop,
                        // and the third is never reached.
                        s.put32(second + offsetof(qsPrec_t, pThrdRec), s.base() + 0x40 - 56);
                        return second;
                    },
                    "",
                    "vemo: bad snapshot: process chain at 0x%08x loops back\n"},
        HostileCase{"FileSystemChainLoops",
                    [](SnapshotBuilder& s) {
                        QSADDR a = s.addFile({"C:\\A", 1});
                        QSADDR b = s.addFile({"C:\\B", 2});
                        // The chain runs a, b, a. The fault names b, the last record before the
                        // repeat, and not a, where the loop begins.
                        s.put32(b + offsetof(qsFrec_t, pNextRec), a);
                        return b;
                    },
                    "",
                    "vemo: bad snapshot: file-system chain at 0x%08x loops back\n"},
        HostileCase{"FileLookupInALoopingChain",
                    [](SnapshotBuilder& s) {
                        // No file has number 9, so looking it up in this chain would never meet a
                        // match or an end. The check of the chain has to come first.
                        s.addProcess({1, 0, 0, {9}});
                        QSADDR a = s.addFile({"C:\\A", 1});
                        QSADDR b = s.addFile({"C:\\B", 2});
                        s.put32(b + offsetof(qsFrec_t, pNextRec), a);
                        return b;
                    },
                    "",
                    "vemo: bad snapshot: file-system chain at 0x%08x loops back\n"},
        HostileCase{"ParentSearchInALoopingChain",
                    [](SnapshotBuilder& s) {
                        // Pid 5 has no record, so a search for the parent would circle for good on
                        // the link set below.
                        QSADDR p = s.addProcess({1, 5, 0, {3}});
                        s.put32(p + offsetof(qsPrec_t, pThrdRec), p);
                        return p;
                    },
                    "",
                    "vemo: bad snapshot: process chain at 0x%08x loops back\n"},
        HostileCase{"LibraryChainLoops",
                    [](SnapshotBuilder& s) {
                        // The process refers to 3 while the libraries are 1 and 2, so a search for
                        // it would go round the loop without a match.
                        s.addProcess({1, 0, 3, {}});
                        QSADDR a = s.addLibrary(1);
                        QSADDR b = s.addLibrary(2);
                        s.put32(b + offsetof(qsLrec_t, pNextRec), a);
                        return b;
                    },
                    "",
                    "vemo: bad snapshot: library chain at 0x%08x loops back\n"},
        HostileCase{"LibraryChainIsJudgedThoughNoNameQueryWalksIt",
                    [](SnapshotBuilder& s) {
                        s.addProcess({1, 0, 7, {}});
                        // Four bytes hold the link but not the handle behind it, so the record is
                        // cut too short to use. With two bytes more it is accepted, as the last
                        // case shows.
                        s.put32(s.base() + offsetof(qsPtrRec_t, pLibRec), END - 4);
                        return END - 4;
                    },
                    "",
                    "vemo: bad snapshot: library record at 0x%08x runs past the end of the "
                    "snapshot\n"},
        HostileCase{"NullLinkInTheProcessChain",
                    [](SnapshotBuilder& s) {
                        QSADDR p = s.addProcess({1, 0, 0, {}});
                        // The fault gives the value of the link, 0, and calls it null, although 0
                        // also lies outside a snapshot based at 0x10000.
                        s.put32(p + offsetof(qsPrec_t, pThrdRec), 0);
                        return QSADDR(0);
                    },
                    "", "vemo: bad snapshot: process record at 0x%08x is null\n"},
        HostileCase{"ThreadRecordsAndEntriesBehindTheEndMarkerAreNotJudged",
                    [](SnapshotBuilder& s) {
                        // The 0 in second place ends the list after 4, so the third entry that the
                        // count of 3 promises is not looked at.
                        QSADDR p = s.addProcess({1, 0, 0, {4, 0}, 3});
                        // Two thread records below the base; the next
                        // record's place is still inside.
                        s.put32(p + offsetof(qsPrec_t, pThrdRec), p + 60 - 56);
                        // Two thread records of 28 bytes counted from p + 4 put the next record at
                        // p + 60.
                        s.put16(p + offsetof(qsPrec_t, cTCB), 2);
                        return QSADDR(0);
                    },
                    TABLE_HEADER + "1\t0\t#3\t\n" + LISTING_HEADER, ""},
        HostileCase{"LibraryRecordCutShortBehindItsHandleIsFine",
                    [](SnapshotBuilder& s) {
                        s.addProcess({1, 0, 3, {}});
                        // At END - 6 the four-byte link and the two-byte handle just fit, and the
                        // rest of the record falls behind the end. That is enough to find 3 in the
                        // chain, and as 3 has no name the row is expected to show winos2.
                        s.put32(s.base() + offsetof(qsPtrRec_t, pLibRec), END - 6);
                        s.put16(END - 2, 3);
                        return QSADDR(0);
                    },
                    TABLE_HEADER + "1\t0\t#0\twinos2\n" + LISTING_HEADER, ""}),
    [](const testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

}  // namespace

namespace {

// Where the snapshot starts at address 0, the pointer record there is no
// process record, even when its first word reads as one.
TEST(SnapshotAtAddressZero, AProcessChainLeadingToAddressZeroIsNull) {
    SnapshotBuilder s(0, 0x2000);
    // Makes the start of the snapshot look like a process record, so neither a range check nor a
    // type check would stop the chain at address 0.
    s.put32(offsetof(qsPtrRec_t, pGlobalRec), vemo::QS_PROCESS);
    QSADDR p = s.addProcess({1, 0, 0, {3}});
    s.addFile({"C:\\X", 3});
    // Address 0 is inside this snapshot, so the link has to be recognised as null by its value
    // alone.
    s.put32(p + offsetof(qsPrec_t, pThrdRec), 0);
    EXPECT_EQ(runReport(s),
              (Outcome{"", "vemo: bad snapshot: process record at 0x00000000 is null\n", 1}));
}

// The counterpart to the test above: base 0 by itself is no fault. Process 2 holds 3 and 4 but
// lists just 4, since its parent holds 3, and with both files shown the listing stays empty.
TEST(SnapshotAtAddressZero, IsReportedLikeAnyOther) {
    SnapshotBuilder s(0, 0x2000);
    s.addProcess({1, 0, 0, {3}});
    s.addProcess({2, 1, 0, {3, 4}});
    s.addFile({"C:\\X", 3});
    s.addFile({"C:\\Y", 4});
    EXPECT_EQ(runReport(s), reported(TABLE_HEADER + "1\t0\t#1\t\n\t3\t       0 ------ 0x0000 c:\\x\n" +
                                     "2\t1\t#2\t\n\t4\t       0 ------ 0x0000 c:\\y\n" +
                                     LISTING_HEADER));
}

}  // namespace
