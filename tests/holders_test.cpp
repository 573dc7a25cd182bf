// Who holds which file and how: hand-built lines of descent, loops of parent
// links, repeated pids and holdings besides descriptors, then generated
// models against the literal walk.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "attribution.h"
#include "holders.h"
#include "literal_holders.h"
#include "random_model.h"

namespace {

using vemo::NONE;

// Rows are told apart by position and not by pid, as some cases repeat a pid. An empty files
// string is a readable list without entries, which differs from nullptr.
struct ProcessEntry {
    std::uint32_t pid;
    std::uint32_t ppid;
    const char* files;  // one letter a file: its handle list; nullptr: unreadable
    // Holdings besides descriptors, a kind letter and a file letter each:
    // "ca" a current directory, "r" root, "t" program, "m" mapping.
    const char* others = "";
};

// Files are letters, a list is a string of them.
vemo::SnapshotModel modelOf(const std::vector<ProcessEntry>& processes) {
    vemo::SnapshotModel model;
    model.convention = vemo::Convention::Linux;
    // All six files exist in every model, so a letter's distance from 'a' is its row in files. The
    // file number is one higher: 'c' is row 2 with number 3.
    for (char letter = 'a'; letter <= 'f'; ++letter) {
        vemo::ModelFile file;
        file.number = std::uint32_t(letter - 'a' + 1);
        file.path = model.addText(std::string("/") + letter);
        model.files.push_back(file);
    }
    for (const ProcessEntry& entry : processes) {
        vemo::ModelProcess process;
        process.pid = entry.pid;
        process.ppid = entry.ppid;
        process.hasList = entry.files != nullptr;
        // Taken before the entries are appended, since all lists share model.handles. For "ab"
        // then "ac" the second list starts at 2 and has length 2.
        process.listStart = std::uint32_t(model.handles.size());
        // The entries are file rows and not file numbers. An unreadable list adds nothing and so
        // keeps length 0.
        for (const char* f = entry.files ? entry.files : ""; *f; ++f)
            model.handles.push_back(std::uint32_t(*f - 'a'));
        process.listLength = std::uint32_t(model.handles.size()) - process.listStart;
        // Each step takes two characters, so the string must consist of whole pairs for the loop
        // to meet its terminator.
        for (const char* o = entry.others; *o; o += 2) {
            // The position of a letter is cast to HoldingKind, so this order must match the
            // enumerators, and describe() must spell the kinds in the same order.
            const std::string kinds = "crtm";
            model.holdings.push_back(vemo::ModelHolding{
                std::uint32_t(model.processes.size()), std::uint32_t(o[1] - 'a'),
                vemo::HoldingKind(kinds.find(o[0]))});
        }
        // Must come after the holdings loop, which uses the current size of processes as the row
        // of the process being built.
        model.processes.push_back(process);
    }
    return model;
}

// "a0,2 own", "b1 from #0" (a process row), "c0 inherited" (from no one);
// other ways after, as in "a0 own cm" or "b own t".
std::string describe(const vemo::SnapshotModel& model, const vemo::Holdings& holdings,
                     std::uint32_t process) {
    std::string text;
    for (const vemo::Holding* h = holdings.begin(process); h != holdings.end(process); ++h) {
        if (!text.empty())
            text += ", ";
        text += char('a' + h->file);
        // Entries are indexes into model.handles shared by all processes. Subtracting listStart
        // turns them into places in the process's own list: entry 3 of a list that starts at 2 is
        // shown as 1. A file held only in other ways has no entries and so no digits, as in "c own
        // m".
        for (std::uint32_t i = 0; i < h->entryCount; ++i)
            text += (i ? "," : "") +
                    std::to_string(holdings.entries(*h)[i] - model.processes[process].listStart);
        // An inherited holding with no opener row is its own outcome, which the cases expect where
        // the parent links form a loop.
        if (!h->inherited)
            text += " own";
        else if (h->from == NONE)
            text += " inherited";
        else
            text += " from #" + std::to_string(h->from);
        if (h->ways != 0)
            text += ' ';
        // The letters come out in kind order whatever the order of the holdings, so "cata" and
        // "taca" would both read "ct".
        for (unsigned k = 0; k < unsigned(vemo::HoldingKind::Count); ++k)
            if (h->ways & vemo::wayBit(vemo::HoldingKind(k)))
                text += "crtm"[k];
    }
    return text;
}

struct HoldersCase {
    const char* name;
    std::vector<ProcessEntry> processes;
    std::vector<std::string> expected;  // by process row
};

// GoogleTest finds this by its name and argument types and prints the case name in place of the
// raw bytes of the struct.
void PrintTo(const HoldersCase& c, std::ostream* os) { *os << c.name; }

class Holders : public testing::TestWithParam<HoldersCase> {};

TEST_P(Holders, EachFileOwnOrFromItsOpener) {
    vemo::SnapshotModel model = modelOf(GetParam().processes);
    vemo::Attribution attribution(model);
    // The two null selections ask for all processes and all files.
    vemo::Holdings holdings(model, attribution, nullptr, nullptr);
    std::vector<std::string> shown;
    for (std::uint32_t p = 0; p < model.processes.size(); ++p)
        shown.push_back(describe(model, holdings, p));
    EXPECT_EQ(shown, GetParam().expected);
}

// The credit goes to the topmost holder on the way up and not to the nearest: in
// FromTheOpenerPastAMiddleThatHoldsIt, row 2 names row 0 although row 1 holds the file too. When
// the walk enters a loop whose members hold the file, no topmost holder exists and the file is
// inherited from no one. A parent pid leads to the first row with that pid, so in
// RepeatedPidIsNobodysParentButInherits the last row names row 1 and not row 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, Holders,
    testing::Values(
        HoldersCase{"ChildInherits", {{10, 1, "ab"}, {20, 10, "ac"}},
                    {"a0 own, b1 own", "a0 from #0, c1 own"}},
        HoldersCase{"FromTheOpenerPastAMiddleThatHoldsIt",
                    {{10, 1, "a"}, {20, 10, "a"}, {30, 20, "a"}},
                    {"a0 own", "a0 from #0", "a0 from #0"}},
        HoldersCase{"FromTheOpenerPastAMiddleThatClosedIt",
                    {{10, 1, "a"}, {20, 10, "b"}, {30, 20, "ab"}},
                    {"a0 own", "b0 own", "a0 from #0, b1 from #1"}},
        HoldersCase{"PastAnUnreadableMiddle", {{10, 1, "a"}, {20, 10, nullptr}, {30, 20, "a"}},
                    {"a0 own", "", "a0 from #0"}},
        HoldersCase{"RepeatsInAListAreOneHolding", {{10, 1, "abab"}, {20, 10, "bb"}},
                    {"a0,2 own, b1,3 own", "b0,1 from #0"}},
        HoldersCase{"UnrelatedHoldersEachInTheirOwnRight", {{10, 1, "a"}, {20, 1, "a"}},
                    {"a0 own", "a0 own"}},
        HoldersCase{"ChildListedBeforeItsParent", {{20, 10, "ab"}, {10, 1, "a"}},
                    {"a0 from #1, b1 own", "a0 own"}},
        HoldersCase{"SelfParentInheritsFromNoOne", {{10, 10, "a"}, {20, 10, "ab"}},
                    {"a0 inherited", "a0 inherited, b1 own"}},
        HoldersCase{"LoopOfTwoAndAChildBelowIt",
                    {{10, 20, "a"}, {20, 10, "ab"}, {30, 10, "acb"}},
                    {"a0 inherited", "a0 inherited, b1 inherited",
                     "a0 inherited, c1 own, b2 inherited"}},
        HoldersCase{"AboveALoopNothing", {{10, 20, "a"}, {20, 10, ""}, {30, 20, "b"}, {40, 30, "ab"}},
                    {"a0 inherited", "", "b0 own", "a0 inherited, b1 from #2"}},
        HoldersCase{"RepeatedPidTheFirstIsTheParent",
                    {{10, 1, "a"}, {10, 1, "b"}, {20, 10, "ab"}},
                    {"a0 own", "b0 own", "a0 from #0, b1 own"}},
        HoldersCase{"RepeatedPidIsNobodysParentButInherits",
                    {{10, 1, "a"}, {20, 10, "ab"}, {20, 10, "b"}, {30, 20, "b"}},
                    {"a0 own", "a0 from #0, b1 own", "b0 own", "b0 from #1"}},
        HoldersCase{"OtherWaysJoinTheListedFileAndFollowIt",
                    {{10, 1, "ab", "caratbmbmc"}},
                    {"a0 own cr, b1 own tm, c own m"}},
        HoldersCase{"AnInheritedFileMappedStaysInherited",
                    {{10, 1, "a", "ca"}, {20, 10, "a", "ma"}},
                    {"a0 own c", "a0 from #0 m"}},
        HoldersCase{"OtherWaysAreNeverInherited",
                    {{10, 1, "", "cata"}, {20, 10, "", "cata"}},
                    {"a own ct", "a own ct"}},
        HoldersCase{"WithoutAListStillHoldsInOtherWays",
                    {{10, 1, nullptr, "cbrb"}, {20, 10, "b"}},
                    {"b own cr", "b0 own"}}),
    [](const testing::TestParamInfo<HoldersCase>& info) { return info.param.name; });

// Copies the holdings into the reference's type so that whole vectors can be compared. Their order
// counts, and entries stay indexes into model.handles, unlike in describe().
std::vector<reference::LiteralHolding> decided(const vemo::Holdings& holdings,
                                               std::uint32_t process) {
    std::vector<reference::LiteralHolding> result;
    for (const vemo::Holding* h = holdings.begin(process); h != holdings.end(process); ++h)
        result.push_back({h->file, h->inherited, h->from,
                          std::vector<std::uint32_t>(holdings.entries(*h),
                                                     holdings.entries(*h) + h->entryCount),
                          h->ways});
    return result;
}

// The literal holdings of a process as a selection of processes and files
// shows them.
std::vector<reference::LiteralHolding> selected(
    const std::vector<reference::LiteralHolding>& all, bool process,
    const std::vector<bool>* files) {
    std::vector<reference::LiteralHolding> result;
    if (!process)
        return result;
    // Holdings are copied unchanged, so from still names the opener when that process is outside
    // the selection. A selection must narrow what is shown without altering the attribution.
    for (const reference::LiteralHolding& h : all)
        if (!files || (*files)[h.file])
            result.push_back(h);
    return result;
}

class HoldersDifferential : public testing::TestWithParam<std::uint64_t> {};

TEST_P(HoldersDifferential, EqualTheLiteralWalkForAnySelection) {
    // Each parameter covers its own block of 5000 seeds: parameter 2 runs 10000 to 14999.
    const std::uint64_t first = GetParam() * 5000;
    for (std::uint64_t seed = first; seed < first + 5000; ++seed) {
        fixture::RandomChoices choices(seed);
        vemo::SnapshotModel model = fixture::generateModel(choices);
        vemo::Attribution attribution(model);
        // Worked out once for the whole model and then narrowed by selected() for each selection,
        // so the reference knows nothing of selections.
        std::vector<std::vector<reference::LiteralHolding>> expected =
            reference::literalHoldings(model);
        // Every process and file, then a few of each.
        std::vector<bool> processes(model.processes.size()), files(model.files.size());
        // Drawn from the same choices after the model is generated, so the seed in a failure
        // message accounts for both the model and the selections.
        for (std::size_t i = 0; i < processes.size(); ++i)
            processes[i] = choices.below(3) == 0;
        for (std::size_t i = 0; i < files.size(); ++i)
            files[i] = choices.below(4) == 0;
        // A null pointer means no restriction, which differs from a vector of all false.
        struct Selection {
            const std::vector<bool>* processes;
            const std::vector<bool>* files;
        };
        for (Selection s : {Selection{nullptr, nullptr}, Selection{&processes, nullptr},
                            Selection{nullptr, &files}, Selection{&processes, &files}}) {
            // One attribution serves all four selections, so building Holdings must leave it fit
            // for the next.
            vemo::Holdings holdings(model, attribution, s.processes, s.files);
            // Unselected processes are checked as well; they must come out with no holdings.
            for (std::uint32_t p = 0; p < model.processes.size(); ++p)
                ASSERT_EQ(decided(holdings, p),
                          selected(expected[p], !s.processes || (*s.processes)[p], s.files))
                    << "seed " << seed << ", process " << p << ", processes "
                    << (s.processes ? "some" : "all") << ", files " << (s.files ? "some" : "all");
        }
    }
}

// The range excludes its end, so the parameters 0 to 3 cover seeds 0 to 19999.
INSTANTIATE_TEST_SUITE_P(Seeds, HoldersDifferential, testing::Range<std::uint64_t>(0, 4));

}  // namespace
