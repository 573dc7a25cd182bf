// The live view's state on small models written out here: its rows and
// their growth, the sort orders, the selection, an opened process's
// holdings and changes, a searched file's holders.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "open_counts.h"
#include "snapshot_model.h"
#include "top_view.h"

namespace {

using vemo::SnapshotModel;
using vemo::TopRow;
using vemo::TopSort;
using vemo::TopView;

// Passed to each TopView as the view's own pid. Rows and holders are expected to leave out this
// process and its children, so a fixture may use this pid, or name it as a parent, only to test
// that.
const std::uint32_t SELF = 99999;

// The file row of a pair goes into the model unchecked, so it must be below the file count given
// to modelOf.
struct ProcessRow {
    std::uint32_t pid, ppid;
    std::string program;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> fds;  // descriptor, file row
};

// Files /f0, /f1, ... on device 1, inode 100 + row; each descriptor its
// own description.
SnapshotModel modelOf(std::uint32_t files, const std::vector<ProcessRow>& processes) {
    SnapshotModel model;
    model.convention = vemo::Convention::Linux;
    for (std::uint32_t row = 0; row < files; ++row) {
        vemo::ModelFile file;
        // Numbers run from 1, while the handles below refer to files by their row from 0.
        file.number = row + 1;
        file.kind = std::uint16_t(vemo::LinuxKind::Regular);
        file.access = vemo::ACCESS_READ;
        file.path = model.addText("/f" + std::to_string(row));
        model.files.push_back(file);
        // One identity per file, at the same index. Row 1 becomes device 1, inode 101, which is
        // what the search test asks for.
        model.identities.push_back(vemo::FileIdentity{1, 100 + row, true});
    }
    for (const ProcessRow& given : processes) {
        vemo::ModelProcess process;
        process.pid = given.pid;
        process.ppid = given.ppid;
        process.handleCount = std::uint32_t(given.fds.size());
        process.programPath = model.addText("/bin/" + given.program);
        process.command = model.addText(given.program);
        process.hasList = true;
        // Taken before this process's handles are appended, so it marks where its slice of the
        // shared arrays begins. With two descriptors in the first process and three in the second,
        // the slices are start 0, length 2 and start 2, length 3. handles and descriptors must
        // grow together, as one index serves both.
        process.listStart = std::uint32_t(model.handles.size());
        for (const auto& [fd, file] : given.fds) {
            model.handles.push_back(file);
            model.descriptors.push_back(fd);
        }
        process.listLength = std::uint32_t(given.fds.size());
        model.processes.push_back(process);
        // Depends on the pid alone, so a pid has the same start time in every model a test builds.
        model.startTimes.push_back(given.pid * 10);
    }
    return model;
}

// A process holding n descriptors 3.. on files 0..
ProcessRow holding(std::uint32_t pid, const std::string& program, std::uint32_t n,
                   std::uint32_t ppid = 1) {
    ProcessRow row{pid, ppid, program, {}};
    // Files repeat after four: n = 6 gives descriptors 3 to 8 on files 0, 1, 2, 3, 0, 1. The model
    // therefore needs four files once n reaches 4. With n = 0 the process is there but holds
    // nothing.
    for (std::uint32_t i = 0; i < n; ++i)
        row.fds.emplace_back(3 + i, i % 4);
    return row;
}

// Keeps the order of the rows, so comparing the result checks the sorting as well as the set of
// processes.
std::vector<std::uint32_t> pidsOf(const std::vector<TopRow>& rows) {
    std::vector<std::uint32_t> pids;
    for (const TopRow& row : rows)
        pids.push_back(row.pid);
    return pids;
}

TEST(TopSortOrders, ByEachKey) {
    auto row = [](std::uint32_t pid, std::uint32_t count, std::int64_t window, std::int64_t interval,
                  const char* command) {
        TopRow r;
        r.pid = pid;
        r.count = count;
        r.grewWindow = window;
        r.grewInterval = interval;
        r.command = command;
        return r;
    };
    const std::vector<TopRow> rows = {row(30, 5, 2, 0, "cc"),   row(10, 9, 0, 0, "bb"),
                                      row(20, 3, 2, 1, "aa"),   row(40, 9, -4, -4, "bb"),
                                      row(5, 1, 0, 3, "zz")};
    // Under Growth, 20 and 30 tie at window 2 and 20 leads with interval 1 against 0; 5 and 10 tie
    // at window 0 and 5 leads with interval 3. 10 and 40 share both count 9 and the name "bb", and
    // 10 is expected first in both orders.
    const struct {
        TopSort sort;
        std::vector<std::uint32_t> pids;
    } cases[] = {
        // Window growth first; an interval's growth breaks its ties, then
        // the count; shrinking sinks.
        {TopSort::Growth, {20, 30, 5, 10, 40}},
        {TopSort::Count, {10, 40, 30, 20, 5}},
        {TopSort::Pid, {5, 10, 20, 30, 40}},
        {TopSort::Name, {20, 10, 40, 30, 5}},
    };
    for (const auto& c : cases) {
        std::vector<TopRow> sorted = rows;
        vemo::sortTopRows(&sorted, c.sort);
        EXPECT_EQ(pidsOf(sorted), c.pids) << vemo::topSortName(c.sort);
    }
    // Stepping on from the last order wraps round to the first.
    EXPECT_EQ(vemo::nextTopSort(TopSort::Name), TopSort::Growth);
}

TEST(TopGrowth, OverTheWindowAndTheInterval) {
    // 10 leaks; 20 holds steady; 30 starts in the second interval and
    // grows; 40 shrinks, then ends; SELF and its child are the view's own.
    const std::vector<std::vector<ProcessRow>> intervals = {
        {holding(10, "leak", 2), holding(20, "steady", 5), holding(40, "shrink", 6),
         holding(SELF, "vemo", 9), holding(SELF + 1, "reader", 9, SELF)},
        {holding(10, "leak", 4), holding(20, "steady", 5), holding(40, "shrink", 4),
         holding(SELF, "vemo", 9)},
        {holding(10, "leak", 7), holding(20, "steady", 5), holding(30, "new", 3),
         holding(40, "shrink", 4)},
        {holding(10, "leak", 8), holding(20, "steady", 5), holding(30, "new", 6)},
    };
    struct Expected {
        std::uint32_t pid, count;
        std::int64_t window, interval;
    };
    // Window growth is measured from the first model a process was seen in: 10 goes 2, 4, 7, 8, so
    // its window growth is 2, 5, 6 and its interval growth 2, 3, 1. 30 first appears with 3
    // descriptors and shows no growth until it reaches 6. Where both growths are 0, the larger
    // count comes first, as with 20 before 30 in the third list.
    const std::vector<std::vector<Expected>> expected = {
        {{40, 6, 0, 0}, {20, 5, 0, 0}, {10, 2, 0, 0}},
        {{10, 4, 2, 2}, {20, 5, 0, 0}, {40, 4, -2, -2}},
        {{10, 7, 5, 3}, {20, 5, 0, 0}, {30, 3, 0, 0}, {40, 4, -2, 0}},
        {{10, 8, 6, 1}, {30, 6, 3, 3}, {20, 5, 0, 0}},
    };
    // No sort is set here, so the expected row order also relies on the view starting out in
    // Growth order.
    TopView view(vemo::Question(), SELF);
    SnapshotModel before = modelOf(4, intervals[0]);
    view.start(before, 0);
    for (std::size_t i = 0; i < intervals.size(); ++i) {
        SCOPED_TRACE("interval " + std::to_string(i));
        // The first pass checks the rows as start left them, before any advance.
        if (i > 0) {
            SnapshotModel after = modelOf(4, intervals[i]);
            view.advance(before, after, double(i));
            // advance needs both models, so the older one is replaced only after the call.
            before = std::move(after);
        }
        std::vector<Expected> got;
        for (const TopRow& row : view.rows())
            got.push_back({row.pid, row.count, row.grewWindow, row.grewInterval});
        // Ends the test on a mismatch, since the loop below indexes both lists by the same row.
        ASSERT_EQ(got.size(), expected[i].size());
        for (std::size_t r = 0; r < got.size(); ++r) {
            EXPECT_EQ(got[r].pid, expected[i][r].pid) << "row " << r;
            EXPECT_EQ(got[r].count, expected[i][r].count) << "pid " << got[r].pid;
            EXPECT_EQ(got[r].window, expected[i][r].window) << "pid " << got[r].pid;
            EXPECT_EQ(got[r].interval, expected[i][r].interval) << "pid " << got[r].pid;
        }
    }
    EXPECT_EQ(view.rows()[0].command, "leak");
    // Four models make three steps; start does not count as one.
    EXPECT_EQ(view.intervals(), 3u);
}

// A process counts only what -d keeps, and a narrowed view only its
// processes.
TEST(TopGrowth, CountsWhatTheQuestionKeeps) {
    vemo::Question question;
    ASSERT_EQ(vemo::readDescriptorList("3-4", &question.descriptors), "");
    question.pids = {10};
    TopView view(question, SELF);
    view.start(modelOf(4, {holding(10, "leak", 6), holding(20, "other", 6)}), 0);
    ASSERT_EQ(pidsOf(view.rows()), std::vector<std::uint32_t>{10});
    // The process holds descriptors 3 to 8, and the range 3-4 keeps two of them.
    EXPECT_EQ(view.rows()[0].count, 2u);
}

TEST(TopSelection, StaysOnTopUntilMovedThenFollowsItsProcess) {
    TopView view(vemo::Question(), SELF);
    SnapshotModel before = modelOf(4, {holding(10, "a", 3), holding(20, "b", 2), holding(30, "c", 1)});
    view.setSort(TopSort::Count);
    view.start(before, 0);
    EXPECT_EQ(view.rows()[view.selected()].pid, 10u);
    // Unmoved, the selection is the first row, whatever process is there.
    SnapshotModel after = modelOf(4, {holding(10, "a", 3), holding(20, "b", 2), holding(30, "c", 9)});
    // The count order changes from 10, 20, 30 to 30, 10, 20.
    view.advance(before, after, 1);
    EXPECT_EQ(view.rows()[view.selected()].pid, 30u);
    view.moveBy(1);
    EXPECT_EQ(view.rows()[view.selected()].pid, 10u);
    // By name 10 moves up from the second row to the first, and the selection goes with it.
    view.setSort(TopSort::Name);
    EXPECT_EQ(view.rows()[view.selected()].pid, 10u);
    view.setSort(TopSort::Count);
    view.moveBy(-5);  // clamped at the first row
    EXPECT_EQ(view.selected(), 0u);
    // Clamped at the last of the three rows, which is 20 by count.
    view.moveBy(100);
    EXPECT_EQ(view.selected(), 2u);
    EXPECT_EQ(view.rows()[view.selected()].pid, 20u);
}

TEST(TopOpened, HoldingsWithFromAndChangesSinceTheViewBegan) {
    // 20 inherited descriptor 3 (file 0) from 10, and holds file 1 itself.
    auto parent = [] { return ProcessRow{10, 1, "parent", {{3, 0}}}; };
    SnapshotModel before = modelOf(4, {parent(), ProcessRow{20, 10, "child", {{3, 0}, {4, 1}}}});
    TopView view(vemo::Question(), SELF);
    view.setSort(TopSort::Pid);
    view.start(before, 0);
    // In pid order 20 is the second row, so one step down selects it for open.
    view.moveBy(1);
    ASSERT_TRUE(view.open(before));
    EXPECT_EQ(view.page(), vemo::TopPage::Holdings);
    ASSERT_EQ(view.holdings().size(), 2u);
    EXPECT_EQ(view.holdings()[0].fd, 3u);
    // The parent has the same descriptor on the same file, so it is named as the source. It has
    // nothing on file 1, so descriptor 4 below has no source.
    EXPECT_EQ(view.holdings()[0].from, 10u);
    EXPECT_EQ(view.holdings()[0].path, "/f0");
    EXPECT_EQ(view.holdings()[1].fd, 4u);
    EXPECT_EQ(view.holdings()[1].from, vemo::NONE);
    EXPECT_EQ(view.holdings()[1].type, "REG");

    // It closes 4 and opens 5 and 6.
    SnapshotModel after = modelOf(4, {parent(), ProcessRow{20, 10, "child", {{3, 0}, {5, 2}, {6, 3}}}});
    view.advance(before, after, 7);
    before = std::move(after);
    ASSERT_EQ(view.holdings().size(), 3u);
    const auto& changes = view.openedChanges();
    // One close and two opens, the close listed first; descriptor 3 is unchanged and adds nothing.
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_FALSE(changes[0].opened);
    EXPECT_EQ(changes[0].file.fd, 4u);
    EXPECT_EQ(changes[0].file.path, "/f1");
    EXPECT_TRUE(changes[1].opened);
    EXPECT_EQ(changes[1].file.fd, 5u);
    EXPECT_EQ(changes[2].file.path, "/f3");
    EXPECT_EQ(changes[2].at, 7);

    // Once it ends, the page keeps what it held last.
    after = modelOf(4, {parent()});
    view.advance(before, after, 8);
    // The process is gone from the model, but its pid, holdings and changes stay readable. Its end
    // adds no closes to the changes.
    EXPECT_EQ(view.opened(), nullptr);
    EXPECT_EQ(view.openedPid(), 20u);
    EXPECT_EQ(view.holdings().size(), 3u);
    EXPECT_EQ(view.openedChanges().size(), 3u);
    view.back();
    EXPECT_EQ(view.page(), vemo::TopPage::Processes);
}

TEST(TopOpened, KeepsTheLatestChangesOnly) {
    TopView view(vemo::Question(), SELF);
    SnapshotModel before = modelOf(1, {ProcessRow{10, 1, "churn", {}}});
    view.start(before, 0);
    ASSERT_TRUE(view.open(before));
    for (std::uint32_t i = 1; i <= TopView::CHANGES_KEPT; ++i) {
        // The descriptor number differs in each model, so every step after the first closes one
        // and opens one.
        SnapshotModel after = modelOf(1, {ProcessRow{10, 1, "churn", {{i, 0}}}});
        view.advance(before, after, double(i));
        before = std::move(after);
    }
    // One opened each interval, and the one before closed.
    const auto& changes = view.openedChanges();
    ASSERT_EQ(changes.size(), TopView::CHANGES_KEPT);
    EXPECT_TRUE(changes.back().opened);
    EXPECT_EQ(changes.back().file.fd, TopView::CHANGES_KEPT);
    // The first step makes one change and each later one two. If 4 were kept, steps 1 to 4 would
    // make 7 changes, and the last 4 would come from steps 3 and 4, so the oldest is at 4 / 2 + 1
    // = 3.
    EXPECT_EQ(changes.front().at, double(TopView::CHANGES_KEPT / 2 + 1));
}

TEST(TopSearch, ShowsTheHoldersLive) {
    vemo::FileQuestion file;
    file.argument = file.path = "/f1";
    // Matches file row 1 of modelOf.
    file.identity = vemo::FileIdentity{1, 101, true};
    SnapshotModel before =
        modelOf(4, {ProcessRow{10, 1, "owner", {{3, 1}}}, ProcessRow{20, 10, "heir", {{3, 1}, {4, 2}}},
                    ProcessRow{30, 1, "other", {{3, 2}}}, ProcessRow{40, SELF, "mine", {{3, 1}}}});
    TopView view(vemo::Question(), SELF);
    view.start(before, 0);
    view.search(file, "/f1", before);
    EXPECT_EQ(view.page(), vemo::TopPage::Holders);
    EXPECT_EQ(view.searched(), "/f1");
    // 30 holds only file 2, and 40 is left out as a child of SELF although it holds the file.
    ASSERT_EQ(view.holders().size(), 2u);
    EXPECT_EQ(view.holders()[0].pid, 10u);
    EXPECT_EQ(view.holders()[0].command, "owner");
    EXPECT_EQ(view.holders()[1].pid, 20u);
    EXPECT_EQ(view.holders()[1].file.from, 10u);
    // 30 opens it as well.
    SnapshotModel after = modelOf(4, {ProcessRow{10, 1, "owner", {{3, 1}}}, ProcessRow{30, 1, "other", {{5, 1}}}});
    // 20 has ended and 30 now holds the file, so the number of holders stays 2 and only the pids
    // show the change.
    view.advance(before, after, 1);
    ASSERT_EQ(view.holders().size(), 2u);
    EXPECT_EQ(view.holders()[1].pid, 30u);
    EXPECT_EQ(view.holders()[1].file.fd, 5u);
}

// The counts kept from interval to interval against a whole computation
// from the first model a process is in and from the one before.
TEST(TopGrowth, MatchesCountsFromTheModelsThemselves) {
    // A fixed seed gives the same models on every run, so a failure can be repeated.
    std::mt19937 random(20240611);
    for (int run = 0; run < 20; ++run) {
        std::vector<SnapshotModel> models;
        for (int i = 0; i < 12; ++i) {
            std::vector<ProcessRow> processes;
            // Each pid is left out of about one model in five, so processes end and come back, and
            // each one present holds 0 to 11 descriptors.
            for (std::uint32_t pid = 10; pid < 30; ++pid)
                if (random() % 5 != 0)
                    processes.push_back(holding(pid, "p" + std::to_string(pid % 7), random() % 12));
            models.push_back(modelOf(4, processes));
        }
        TopView view(vemo::Question(), SELF);
        view.start(models[0], 0);
        for (std::size_t i = 1; i < models.size(); ++i) {
            view.advance(models[i - 1], models[i], double(i));
            const vemo::OpenCounts now = vemo::openCounts(models[i], vemo::Question());
            const vemo::OpenCounts last = vemo::openCounts(models[i - 1], vemo::Question());
            ASSERT_EQ(view.rows().size(), now.size());
            for (const TopRow& row : view.rows()) {
                // The first model of the unbroken run that ends here.
                std::size_t since = i;
                // Walks back while the process is in the model before. If it is in models 2, 3 and
                // 4 but not in 1, then at i = 4 this stops at 2. A gap thus starts the window
                // growth afresh.
                while (since > 0 && vemo::openCounts(models[since - 1], vemo::Question()).count(row.key))
                    --since;
                const std::uint32_t first =
                    vemo::openCounts(models[since], vemo::Question()).at(row.key);
                EXPECT_EQ(row.count, now.at(row.key));
                // The counts are unsigned, so they are widened to signed before subtracting; a
                // process going from 5 to 3 must give -2.
                EXPECT_EQ(row.grewWindow, std::int64_t(row.count) - std::int64_t(first));
                auto before = last.find(row.key);
                // A process missing from the previous model has grown by 0, not by its whole
                // count.
                EXPECT_EQ(row.grewInterval,
                          before == last.end() ? 0 : std::int64_t(row.count) - std::int64_t(before->second));
            }
        }
    }
}

}  // namespace
