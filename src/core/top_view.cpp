/*
 * Keeps what a live view of processes shows, from snapshot models handed in by the caller: start
 * takes the first, then advance takes the previous one and the next. Both turn counts into sorted
 * rows with their growth. advance also files what was opened and closed under each process and
 * rereads the page being shown. Processes are matched across snapshots by identity, since a row
 * number holds for one model only, so the selection, the opened process and the change lists go by
 * ProcessKey.
 */
#include "top_view.h"

#include <algorithm>
#include <tuple>

#include "change_output.h"
#include "row_cells.h"
#include "system_convention.h"

namespace vemo {

namespace {

std::string cellText(const Cell& cell) {
    std::string text;
    appendCell(&text, cell);
    return text;
}

void describeFile(const SnapshotModel& model, std::uint32_t row, TopFile* file) {
    FileCells cells;
    fileCells(model, row, &cells);
    file->type = cellText(cells.type);
    file->path = cellText(cells.path);
}

// The pid and the report's USER and PROCESS cells of the process at row.
template <typename Shown>
void describeProcess(const SnapshotModel& model, std::uint32_t row, Shown* shown) {
    ProcessCells cells;
    processCells(model, row, &cells);
    shown->pid = model.processes[row].pid;
    shown->user = cellText(cells.user);
    shown->command = cellText(cells.name);
}

// The row of the process key names in model; NONE where it has none.
std::uint32_t rowOf(const SnapshotModel& model, const ProcessKey& key) {
    // The pid is compared first, so an identity is built only for rows with that pid; a reused pid
    // with another identity does not match.
    for (std::uint32_t row = 0; row < model.processes.size(); ++row)
        if (model.processes[row].pid == key.pid && processIdentity(model, row) == key)
            return row;
    return NONE;
}

// One line for each descriptor of holding, then one for each other way.
template <typename Add>
void eachFile(const SnapshotModel& model, const Holdings& holdings, const Holding& holding, Add add) {
    TopFile file;
    describeFile(model, holding.file, &file);
    file.from = holding.from == NONE ? NONE : model.processes[holding.from].pid;
    // Descriptor numbers are used only when there is one for each handle; otherwise each line gets
    // NONE and no index goes into a shorter table.
    const bool numbered = model.descriptors.size() == model.handles.size();
    const std::uint32_t* entries = holdings.entries(holding);
    for (std::uint32_t i = 0; i < holding.entryCount; ++i) {
        file.fd = numbered ? model.descriptors[entries[i]] : NONE;
        add(file);
    }
    // The same TopFile serves all the lines, so the last descriptor's number must be cleared
    // before the other ways.
    file.fd = NONE;
    for (unsigned k = 0; k < unsigned(HoldingKind::Count); ++k)
        if (holding.ways & wayBit(HoldingKind(k))) {
            file.byWay = true;
            file.way = HoldingKind(k);
            add(file);
        }
}

}  // namespace

const char* topSortName(TopSort sort) {
    switch (sort) {
    case TopSort::Growth: return "growth";
    case TopSort::Count: return "count";
    case TopSort::Pid: return "pid";
    case TopSort::Name: return "name";
    }
    return "growth";
}

TopSort nextTopSort(TopSort sort) {
    switch (sort) {
    case TopSort::Growth: return TopSort::Count;
    case TopSort::Count: return TopSort::Pid;
    case TopSort::Pid: return TopSort::Name;
    case TopSort::Name: return TopSort::Growth;
    }
    return TopSort::Growth;
}

void sortTopRows(std::vector<TopRow>* rows, TopSort sort) {
    auto order = [sort](const TopRow& a, const TopRow& b) {
        switch (sort) {
        case TopSort::Growth:
            // Negated values make the ascending tuple order put the largest first; the unsigned
            // count is widened before negation, which would otherwise wrap. Window growths of 5
            // and 3 become -5 and -3, so 5 comes first.
            return std::make_tuple(-a.grewWindow, -a.grewInterval, -std::int64_t(a.count), a.pid) <
                   std::make_tuple(-b.grewWindow, -b.grewInterval, -std::int64_t(b.count), b.pid);
        case TopSort::Count:
            return std::make_tuple(-std::int64_t(a.count), a.pid) <
                   std::make_tuple(-std::int64_t(b.count), b.pid);
        case TopSort::Pid:
            break;
        case TopSort::Name:
            return std::tie(a.command, a.pid) < std::tie(b.command, b.pid);
        }
        return a.pid < b.pid;
    };
    std::sort(rows->begin(), rows->end(), order);
}

TopView::TopView(const Question& question, std::uint32_t self) : question_(question), self_(self) {}

// Matches the view's process and its direct children only; a child's own child still gets a row.
bool TopView::own(const SnapshotModel& model, std::uint32_t row) const {
    const ModelProcess& process = model.processes[row];
    return process.pid == self_ || process.ppid == self_;
}

void TopView::start(const SnapshotModel& model, double at) {
    first_ = openCounts(model, question_);
    // With last_ empty and first_ just set, makeRows finds no growth of either kind; last_ is
    // filled only afterwards.
    last_.clear();
    at_ = at;
    makeRows(model, first_);
    last_ = first_;
}

// The order matters: first_ is brought up to date before makeRows reads it, last_ still holds the
// previous interval's counts while the rows are made, and noteChanges prunes by the new last_. A
// process counted at 10, 12 and then 15 shows 5 over the window and 3 over the interval.
void TopView::advance(const SnapshotModel& before, const SnapshotModel& after, double at) {
    OpenCounts counts = openCounts(after, question_);
    // Only the processes still there keep a baseline, so that a long view
    // of a busy machine stays the size of one snapshot's counts.
    OpenCounts first;
    first.reserve(counts.size());
    for (const auto& [key, count] : counts) {
        auto seen = first_.find(key);
        // A process new in this interval takes its present count as baseline and so starts at
        // growth 0.
        first.emplace(key, seen == first_.end() ? count : seen->second);
    }
    first_.swap(first);
    at_ = at;
    ++intervals_;
    makeRows(after, counts);
    last_.swap(counts);
    noteChanges(before, after, at);
    if (page_ == TopPage::Holdings)
        readHoldings(after);
    if (page_ == TopPage::Holders)
        readHolders(after);
}

void TopView::makeRows(const SnapshotModel& model, const OpenCounts& counts) {
    rows_.clear();
    rows_.reserve(counts.size());
    for (std::uint32_t row = 0; row < model.processes.size(); ++row) {
        if (own(model, row))
            continue;
        ProcessKey key = processIdentity(model, row);
        auto count = counts.find(key);
        if (count == counts.end())
            continue;
        TopRow shown;
        describeProcess(model, row, &shown);
        shown.count = count->second;
        auto first = first_.find(key);
        if (first != first_.end())
            shown.grewWindow = std::int64_t(count->second) - std::int64_t(first->second);
        auto last = last_.find(key);
        if (last != last_.end())
            shown.grewInterval = std::int64_t(count->second) - std::int64_t(last->second);
        shown.key = std::move(key);
        rows_.push_back(std::move(shown));
    }
    sortTopRows(&rows_, sort_);
    follow();
}

void TopView::setSort(TopSort sort) {
    sort_ = sort;
    sortTopRows(&rows_, sort_);
    follow();
}

// Until the selection is moved it stays on the first row, where a leak
// rises; once moved it follows its process as the rows re-sort.
void TopView::follow() {
    if (rows_.empty()) {
        selected_ = 0;
        return;
    }
    if (hasSelection_) {
        for (std::size_t i = 0; i < rows_.size(); ++i)
            if (rows_[i].key == selectedKey_) {
                selected_ = i;
                return;
            }
    }
    // When the selected process is gone, the index stays, cut to the last row, and the process now
    // there becomes the selection. Index 4 with three rows left becomes 2.
    selected_ = hasSelection_ ? std::min(selected_, rows_.size() - 1) : 0;
    if (hasSelection_)
        selectedKey_ = rows_[selected_].key;
}

std::size_t TopView::selected() const {
    if (page_ != TopPage::Processes)
        return scroll_;
    return rows_.empty() ? 0 : selected_;
}

std::size_t TopView::lineCount() const {
    switch (page_) {
    case TopPage::Processes: return rows_.size();
    case TopPage::Holdings: return holdings_.size() + openedChanges().size();
    case TopPage::Holders: return holders_.size();
    }
    return 0;
}

void TopView::moveBy(long delta) {
    const std::size_t count = lineCount();
    if (count == 0)
        return;
    std::size_t& at = page_ == TopPage::Processes ? selected_ : scroll_;
    // Cut to the current end first, as the list may have shrunk since the last move, and signed so
    // that a step above the top goes below zero and lands on 0. From 2 in a list of 4, -5 gives 0
    // and +5 gives 3.
    long to = long(std::min(at, count - 1)) + delta;
    at = to < 0 ? 0 : std::min(std::size_t(to), count - 1);
    if (page_ == TopPage::Processes) {
        hasSelection_ = true;
        selectedKey_ = rows_[selected_].key;
    }
}

bool TopView::open(const SnapshotModel& latest) {
    if (page_ != TopPage::Processes || rows_.empty())
        return false;
    opened_ = rows_[selected_].key;
    page_ = TopPage::Holdings;
    scroll_ = 0;
    // Emptied here because readHoldings keeps the old lines when the process is not in the model,
    // and those could be another process's.
    holdings_.clear();
    readHoldings(latest);
    return true;
}

// opened_ and changes_ stay, so the changes of the process last opened are kept even after it
// ends, until another is opened.
void TopView::back() {
    page_ = TopPage::Processes;
    scroll_ = 0;
    holdings_.clear();
    holders_.clear();
}

const TopRow* TopView::opened() const {
    for (const TopRow& row : rows_)
        if (row.key == opened_)
            return &row;
    return nullptr;
}

const std::deque<TopChange>& TopView::openedChanges() const {
    static const std::deque<TopChange> none;
    auto found = changes_.find(opened_);
    return found == changes_.end() ? none : found->second;
}

void TopView::readHoldings(const SnapshotModel& model) {
    const std::uint32_t row = rowOf(model, opened_);
    if (row == NONE)
        return;  // ended: its last holdings stay on the page
    holdings_.clear();
    Question question;
    // Asked by pid with only descriptors taken from the view's question, so its other conditions
    // do not narrow the page.
    question.pids = {opened_.pid};
    question.descriptors = question_.descriptors;
    Answer answer(model, question, true);
    const Holdings* holdings = answer.holdings();
    if (!holdings)
        return;
    for (const Holding* h = holdings->begin(row); h != holdings->end(row); ++h)
        eachFile(model, *holdings, *h, [&](const TopFile& file) { holdings_.push_back(file); });
}

void TopView::search(const FileQuestion& file, const std::string& shown, const SnapshotModel& latest) {
    searchedFile_ = file;
    searched_ = shown;
    page_ = TopPage::Holders;
    scroll_ = 0;
    readHolders(latest);
}

void TopView::readHolders(const SnapshotModel& model) {
    holders_.clear();
    // The view's question still applies here, with its files replaced by the searched one.
    Question question = question_;
    question.files = {searchedFile_};
    Answer answer(model, question, false);
    const Holdings* holdings = answer.holdings();
    if (!holdings)
        return;
    // Both shapes of the answer pass through add, which leaves out the view's own processes and
    // gives one line for each descriptor or other way.
    auto add = [&](std::uint32_t process, const Holding& holding) {
        if (own(model, process))
            return;
        TopHolder holder;
        describeProcess(model, process, &holder);
        eachFile(model, *holdings, holding, [&](const TopFile& file) {
            holder.file = file;
            holders_.push_back(holder);
        });
    };
    if (question.byProcess()) {
        for (const ProcessAnswer& process : answer.byProcess[0])
            for (const Holding* holding : process.holdings)
                add(process.process, *holding);
    } else {
        for (const DescriptionAnswer& description : answer.files[0])
            for (const Holder& holder : description.holders)
                add(holder.process, *holder.holding);
    }
}

void TopView::noteChanges(const SnapshotModel& before, const SnapshotModel& after, double at) {
    for (const Change& change : shownChanges(before, after, changesBetween(before, after), question_)) {
        if (change.kind != ChangeKind::Opened && change.kind != ChangeKind::Closed)
            continue;
        // Rows in a change belong to one model only, so process and file must be read from the
        // model the change points to: a file closed in this interval may have no row in after.
        const SnapshotModel& model = change.earlier() ? before : after;
        if (own(model, change.process))
            continue;
        TopChange noted;
        noted.at = at;
        noted.opened = change.kind == ChangeKind::Opened;
        describeFile(model, change.file, &noted.file);
        noted.file.byWay = change.byWay;
        noted.file.way = change.way;
        noted.file.fd = change.byWay ? NONE : change.fd;
        std::deque<TopChange>& kept = changes_[processIdentity(model, change.process)];
        kept.push_back(std::move(noted));
        // One change is added at a time, so dropping one keeps the bound: the 201st pushes out the
        // oldest.
        if (kept.size() > CHANGES_KEPT)
            kept.pop_front();
    }
    // Those of processes gone go with them, but for the opened one's.
    for (auto it = changes_.begin(); it != changes_.end();)
        it = last_.count(it->first) || it->first == opened_ ? std::next(it) : changes_.erase(it);
}

}  // namespace vemo
