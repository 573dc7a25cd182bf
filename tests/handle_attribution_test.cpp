// Which handles a process is shown with: only numbers that neither an earlier
// entry of its own nor any ancestor holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "run_report.h"
#include "snapshot_builder.h"

namespace {

using fixture::HandleList;
using fixture::LISTING_HEADER;
using fixture::Process;
using fixture::reported;
using fixture::runReport;
using fixture::SnapshotBuilder;
using fixture::TABLE_HEADER;

// Builds the row expected for a process. A negative cFH stands for the real length of handles, so
// {5} with -1 gives #1, while {7, 5} with 1 gives #1 although two entries are laid.
std::string line(const Process& p) {
    int cFH = p.cFH < 0 ? int(p.handles.size()) : p.cFH;
    return std::to_string(p.pid) + "\t" + std::to_string(p.ppid) + "\t#" + std::to_string(cFH) +
           "\t\n";
}

// Paths under a process are expected in lower case, here c:\f5 for 5, though the test adds the
// file as C:\F5. The listing after the table keeps upper case.
std::string file(int n) {
    return "\t" + std::to_string(n) + "\t       0 ------ 0x0000 c:\\f" + std::to_string(n) + "\n";
}

// listed needs one entry for each process, empty ones included, because the test indexes it by
// process row. File numbers must stay within 1 to 9, the files the test adds.
struct AttributionCase {
    const char* name;
    std::vector<Process> processes;  // in chain order
    // The file numbers listed under each process, in order.
    std::vector<std::vector<int>> listed;
};

class Attribution : public testing::TestWithParam<AttributionCase> {};

TEST_P(Attribution, ListsEachNumberOnceAlongALineOfDescent) {
    const AttributionCase& c = GetParam();
    SnapshotBuilder s;
    for (const Process& p : c.processes)
        s.addProcess(p);
    // All nine files exist in each case, so a number missing under a process is missing because of
    // attribution and not for want of a path.
    for (vemo::USHORT n = 1; n <= 9; ++n)
        s.addFile({"C:\\F" + std::to_string(n), n});

    std::string table = TABLE_HEADER;
    // Ten slots let n index directly up to 9; slot 0 stays unused.
    std::vector<bool> shown(10, false);
    for (std::size_t i = 0; i < c.processes.size(); ++i) {
        table += line(c.processes[i]);
        // The null line depends on the missing list and not on the count: the cases expect it with
        // a count of 0 and with a count of 2.
        if (c.processes[i].list == HandleList::Missing)
            table += "\t??? null ???\n";
        for (int n : c.listed[i]) {
            table += file(n);
            shown[n] = true;
        }
    }
    std::string listing = LISTING_HEADER;
    for (int n = 1; n <= 9; ++n) {
        // A file shown under no process must turn up in the listing. In OwnParentListsNothing, 5
        // and 6 are held but not shown, so all nine files are listed.
        if (!shown[n])
            listing += std::to_string(n) + "\t       0 ------ 0x0000 C:\\F" + std::to_string(n) + "\n";
    }
    EXPECT_EQ(runReport(s), reported(table + listing));
}

const HandleList MISSING = HandleList::Missing;
const HandleList BEHIND = HandleList::BehindShrMem;

// A walk up the parents decides each case. In GrandparentHoldsIt, process 3 drops 5 because 1
// holds it, though 2 does not. In LoopThroughTheProcessListsNothing, the walk from 1 goes to 2 and
// back to 1, which holds 5 itself, so nothing is listed. A loop that never meets a holder leaves
// the number new.
INSTANTIATE_TEST_SUITE_P(
    Cases, Attribution,
    testing::Values(
        AttributionCase{"InheritedListedUnderParentOnly",
                        {{1, 0, 0, {5}}, {2, 1, 0, {5, 6}}},
                        {{5}, {6}}},
        AttributionCase{"GrandparentHoldsIt",
                        {{1, 0, 0, {5}}, {2, 1, 0, {6}}, {3, 2, 0, {5, 7}}},
                        {{5}, {6}, {7}}},
        AttributionCase{"ChildBeforeParentInChain",
                        {{3, 2, 0, {5, 7}}, {2, 1, 0, {5}}, {1, 0, 0, {}}},
                        {{7}, {5}, {}}},
        AttributionCase{"RepeatedInOwnListListedAtFirstEntry",
                        {{1, 0, 0, {5, 5, 6, 5}}},
                        {{5, 6}}},
        AttributionCase{"ParentWithoutRecordLeavesOwnEntriesToDecide",
                        {{2, 99, 0, {5, 6, 5}}},
                        {{5, 6}}},
        AttributionCase{"AncestorHoldsItOnlyBehindEndMarker",
                        {{1, 0, 0, {7, 0, 5}}, {2, 1, 0, {5}}},
                        {{7}, {5}}},
        AttributionCase{"AncestorHoldsItOnlyBehindItsCount",
                        {{1, 0, 0, {7, 5}, 1}, {2, 1, 0, {5}}},
                        {{7}, {5}}},
        AttributionCase{"AncestorWithEmptyListIsPassed",
                        {{1, 0, 0, {5}}, {2, 1, 0, {}, 0, MISSING}, {3, 2, 0, {5}}},
                        {{5}, {}, {}}},
        AttributionCase{"SiblingsEachListIt",
                        {{1, 0, 0, {}}, {2, 1, 0, {5}}, {3, 1, 0, {5}}},
                        {{}, {5}, {5}}},
        AttributionCase{"OwnParentListsNothing",
                        {{3, 3, 0, {5, 6}}},
                        {{}}},
        AttributionCase{"LoopThroughTheProcessListsNothing",
                        {{1, 2, 0, {5}}, {2, 1, 0, {6}}},
                        {{}, {}}},
        AttributionCase{"LoopAboveTheProcessHoldingItNowhereLeavesItNew",
                        {{1, 2, 0, {}}, {2, 1, 0, {}}, {3, 1, 0, {5}}},
                        {{}, {}, {5}}},
        AttributionCase{"LongLoopAboveTheProcess",
                        {{1, 5, 0, {}}, {2, 1, 0, {}}, {3, 2, 0, {}}, {4, 3, 0, {}},
                         {5, 4, 0, {}}, {6, 3, 0, {5}}},
                        {{}, {}, {}, {}, {}, {5}}},
        AttributionCase{"FirstRecordOfADuplicatedIdentifierIsTheAncestor",
                        {{4, 0, 0, {}}, {4, 0, 0, {5}}, {2, 4, 0, {5}}},
                        {{}, {5}, {5}}},
        AttributionCase{"UnrepairedAncestorReadBehindSharedMemory",
                        {{2, 1, 0, {5, 6}}, {1, 0, 0, {5}, -1, BEHIND, 2}},
                        {{6}, {5}}},
        AttributionCase{"AncestorWithoutAnyListIsPassed",
                        {{3, 2, 0, {5}}, {2, 1, 0, {}, 2, MISSING}, {1, 0, 0, {5}}},
                        {{}, {}, {5}}}),
    [](const testing::TestParamInfo<AttributionCase>& info) { return info.param.name; });

}  // namespace

namespace {

// Long lines of descent, walked in every order the report can meet them:
// parents first, children first, and leaves that hop between the depths of
// one line. Every process holds a number of its own and the number 60000
// that the top of its line holds, so each lists exactly its own number, and
// the top also 60000.
struct Member {
    // Also serves as the process's own handle and file number, so it must be unique in the chain
    // and differ from 0, 0xFFFF and 60000.
    vemo::USHORT pid;
    vemo::USHORT ppid;
};

void reportOfLines(const std::vector<Member>& chain, const std::vector<vemo::USHORT>& tops) {
    // Wider than the default extent of 0x2000, which would leave about 20 bytes for each of 400
    // processes with its list and file.
    SnapshotBuilder s(0x10000, 0x40000);
    std::string table = TABLE_HEADER;
    for (const Member& m : chain) {
        bool top = std::find(tops.begin(), tops.end(), m.pid) != tops.end();
        s.addProcess({m.pid, m.ppid, 0, {60000, m.pid}});
        table += std::to_string(m.pid) + "\t" + std::to_string(m.ppid) + "\t#2\t\n";
        // 60000 comes before the process's own number because it is laid first in the handle list.
        if (top)
            table += "\t60000\t       0 ------ 0x0000 c:\\shared\n";
        table += "\t" + std::to_string(m.pid) + "\t       0 ------ 0x0000 c:\\f" +
                 std::to_string(m.pid) + "\n";
    }
    s.addFile({"C:\\SHARED", 60000});
    for (const Member& m : chain)
        s.addFile({"C:\\F" + std::to_string(m.pid), m.pid});
    // Each file has been shown under some process, so nothing may follow the listing header.
    EXPECT_EQ(runReport(s), reported(table + LISTING_HEADER));
}

TEST(AttributionAlongLongLines, ParentsFirst) {
    std::vector<Member> chain;
    for (vemo::USHORT pid = 1; pid <= 400; ++pid)
        chain.push_back({pid, vemo::USHORT(pid - 1)});
    reportOfLines(chain, {1});
}

TEST(AttributionAlongLongLines, ChildrenFirst) {
    std::vector<Member> chain;
    // The loop ends when pid reaches 0. A test for pid >= 0 would hold for any unsigned value and
    // never end.
    for (vemo::USHORT pid = 400; pid >= 1; --pid)
        chain.push_back({pid, vemo::USHORT(pid - 1)});
    reportOfLines(chain, {1});
}

TEST(AttributionAlongLongLines, LeavesHoppingBetweenDepths) {
    std::vector<Member> chain;
    for (vemo::USHORT pid = 1; pid <= 100; ++pid)
        chain.push_back({pid, vemo::USHORT(pid - 1)});
    // Neighbouring leaves hang at depths that jump up, down and stay equal, so an answer kept from
    // the leaf before must not leak into the next. The leaves get pids 1000 to 1010, clear of the
    // line's 1 to 100.
    const vemo::USHORT parents[] = {100, 98, 99, 60, 100, 2, 1, 100, 100, 57, 58};
    vemo::USHORT leaf = 1000;
    for (vemo::USHORT parent : parents)
        chain.push_back({leaf++, parent});
    // A second line, then back to the first.
    chain.push_back({2001, 0});
    // 2002 holds 60000 as 2001 does, so it lists just 2002. Its leaf 1011 is followed by 1012
    // under 50, back in the first line.
    chain.push_back({2002, 2001});
    chain.push_back({leaf++, 2002});
    chain.push_back({leaf++, 50});
    reportOfLines(chain, {1, 2001});
}

}  // namespace
