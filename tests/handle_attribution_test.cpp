// Which handles a process is shown with: only numbers that neither an earlier
// entry of its own nor any ancestor holds.
#include <gtest/gtest.h>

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

std::string line(const Process& p) {
    int cFH = p.cFH < 0 ? int(p.handles.size()) : p.cFH;
    return std::to_string(p.pid) + "\t" + std::to_string(p.ppid) + "\t#" + std::to_string(cFH) +
           "\t\n";
}

std::string file(int n) {
    return "\t" + std::to_string(n) + "\t       0 ------ 0x0000 c:\\f" + std::to_string(n) + "\n";
}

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
    for (vemo::USHORT n = 1; n <= 9; ++n)
        s.addFile({"C:\\F" + std::to_string(n), n});

    std::string table = TABLE_HEADER;
    std::vector<bool> shown(10, false);
    for (std::size_t i = 0; i < c.processes.size(); ++i) {
        table += line(c.processes[i]);
        if (c.processes[i].list == HandleList::Missing)
            table += "\t??? null ???\n";
        for (int n : c.listed[i]) {
            table += file(n);
            shown[n] = true;
        }
    }
    std::string listing = LISTING_HEADER;
    for (int n = 1; n <= 9; ++n) {
        if (!shown[n])
            listing += std::to_string(n) + "\t       0 ------ 0x0000 C:\\F" + std::to_string(n) + "\n";
    }
    EXPECT_EQ(runReport(s), reported(table + listing));
}

const HandleList MISSING = HandleList::Missing;
const HandleList BEHIND = HandleList::BehindShrMem;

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
