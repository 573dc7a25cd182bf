// The state of vemo --top without a terminal: one row a process with its
// descriptor count and how it grew, the sort and the selection, the
// holdings of an opened process with what it opened and closed since the
// view began, the holders of a searched file, pause and lateness. Fed the
// same snapshot models and changes as --watch, two models at a time.
#ifndef VEMO_TOP_VIEW_H
#define VEMO_TOP_VIEW_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "answer.h"
#include "changes.h"
#include "open_counts.h"
#include "snapshot_model.h"

namespace vemo {

enum class TopSort : std::uint8_t { Growth, Count, Pid, Name };

// The sort's name on the screen: growth, count, pid, name.
const char* topSortName(TopSort sort);
// The sort after sort, as the s key cycles them.
TopSort nextTopSort(TopSort sort);

struct TopRow {
    ProcessKey key;
    std::uint32_t pid = 0;
    std::string user;  // as the report's USER cell shows it
    std::uint32_t count = 0;
    // Since the view first saw the process, and since the interval before
    // (0 in the interval it is first seen).
    std::int64_t grewWindow = 0;
    std::int64_t grewInterval = 0;
    std::string command;  // the report's PROCESS cell
};

// Growth: most grown over the window first, then over the interval, then
// the largest count; count: largest first; pid: ascending; name: by
// command. Ties go by pid.
void sortTopRows(std::vector<TopRow>* rows, TopSort sort);

// One thing a process holds: a descriptor, or another way.
struct TopFile {
    std::uint32_t fd = NONE;  // NONE: a system that numbers none
    bool byWay = false;
    HoldingKind way = HoldingKind::Cwd;
    std::uint32_t from = NONE;  // the pid it was inherited from; NONE: its own
    std::string type, path;     // the report's cells
};

struct TopChange {
    double at = 0;  // the view's clock
    bool opened = false;
    TopFile file;
};

struct TopHolder {
    std::uint32_t pid = 0;
    std::string user, command;
    TopFile file;
};

enum class TopPage : std::uint8_t { Processes, Holdings, Holders };

class TopView {
public:
    // What each process's count counts, and which processes (see
    // openCounts); self and its children (the view's own snapshots) are
    // left out.
    TopView(const Question& question, std::uint32_t self);

    // The first snapshot, taken at the view's clock at.
    void start(const SnapshotModel& model, double at);
    // One interval, from before (the model given last) to after.
    void advance(const SnapshotModel& before, const SnapshotModel& after, double at);

    const std::vector<TopRow>& rows() const { return rows_; }
    TopSort sort() const { return sort_; }
    void setSort(TopSort sort);
    void cycleSort() { setSort(nextTopSort(sort_)); }

    TopPage page() const { return page_; }
    // On the process list, the selected row (it follows its process as
    // the rows re-sort); rows().size() where there are none. On the other
    // pages, the first line shown.
    std::size_t selected() const;
    std::size_t firstLine() const { return scroll_; }
    void moveBy(long delta);

    // Opens the selected process, of latest (the model given last); false
    // where no process is selected.
    bool open(const SnapshotModel& latest);
    // Back to the process list.
    void back();
    // The opened process's row; null where it has ended.
    const TopRow* opened() const;
    std::uint32_t openedPid() const { return opened_.pid; }
    const std::vector<TopFile>& holdings() const { return holdings_; }
    // What the opened process opened and closed since the view began, the
    // latest last; at most CHANGES_KEPT of them.
    const std::deque<TopChange>& openedChanges() const;
    static constexpr std::size_t CHANGES_KEPT = 200;

    // Shows who holds file, as shown gives it, in latest and every interval.
    void search(const FileQuestion& file, const std::string& shown, const SnapshotModel& latest);
    const std::string& searched() const { return searched_; }
    const std::vector<TopHolder>& holders() const { return holders_; }

    bool paused() const { return paused_; }
    void togglePause() { paused_ = !paused_; }
    // How far behind its interval the last snapshot came; 0 on time.
    double late() const { return late_; }
    void setLate(double seconds) { late_ = seconds > 0 ? seconds : 0; }
    double at() const { return at_; }  // when the last snapshot was taken
    std::uint64_t intervals() const { return intervals_; }

private:
    bool own(const SnapshotModel& model, std::uint32_t row) const;
    void makeRows(const SnapshotModel& model, const OpenCounts& counts);
    void follow();
    void readHoldings(const SnapshotModel& model);
    void readHolders(const SnapshotModel& model);
    void noteChanges(const SnapshotModel& before, const SnapshotModel& after, double at);
    std::size_t lineCount() const;

    Question question_;
    std::uint32_t self_;
    OpenCounts first_, last_;  // counts when first seen, and in the last interval
    std::vector<TopRow> rows_;
    TopSort sort_ = TopSort::Growth;
    TopPage page_ = TopPage::Processes;
    std::size_t selected_ = 0;
    bool hasSelection_ = false;
    ProcessKey selectedKey_;
    std::size_t scroll_ = 0;
    ProcessKey opened_;
    std::vector<TopFile> holdings_;
    std::unordered_map<ProcessKey, std::deque<TopChange>, ProcessKeyHash> changes_;
    FileQuestion searchedFile_;
    std::string searched_;
    std::vector<TopHolder> holders_;
    bool paused_ = false;
    double late_ = 0;
    double at_ = 0;
    std::uint64_t intervals_ = 0;
};

}  // namespace vemo

#endif
