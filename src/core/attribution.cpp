#include "attribution.h"

#include <algorithm>

#include "parent_forest.h"
#include "row_groups.h"

namespace vemo {

namespace {

// Lists this short cost less to read again than to look up: they are
// neither remembered nor counted in once only.
const std::uint32_t SHORT_LIST = 32;

}  // namespace

// The walk goes down the parent forest. Invariant: at a unit, held[f] > 0
// exactly when a unit on the path from the root down to it holds open file
// f; content names that set (two units with the same content hold the same
// files). A process's answer depends only on its list and the content at
// its parent's unit, so for a long list it is computed once for each such
// pair (the memo). A long list is counted in once however many units on the
// path hold it, and once for a run of siblings that share it.
//
// Cost: the long lists of the units that have children or listed
// processes under them, counted once per path or run of siblings that they
// start, plus each distinct (long list, content) pair's list once, plus
// the answers. Lists of at most SHORT_LIST entries are read at every use, a
// cost bounded by the size of the process rows that use them.
class ForestWalk {
public:
    ForestWalk(const SnapshotModel& model, ParentForest& forest, Attribution* result)
        : model_(model), forest_(forest), result_(result),
          held_(model.files.size(), 0), seen_(model.files.size(), 0),
          memo_(countLongLists()) {
        groupQueries();
        orderSiblings();
        activeOf_ = KeyMap(countListsCountedIn());
        stack_.reserve(forest.units());
    }

    void run() {
        for (std::uint32_t root : forest_.roots) {
            enter(root);
            while (!stack_.empty()) {
                Frame& top = stack_.back();
                if (top.nextChild < children().size(top.unit))
                    enter(children().begin(top.unit)[top.nextChild++]);
                else
                    leave();
            }
            release();
        }
    }

private:
    struct Frame {
        std::uint32_t unit;
        std::uint32_t nextChild;
        std::uint32_t savedContent;
    };
    // A process with a long list leaves it counted in when the walk comes
    // back up from it; the next sibling takes it over when its list is the
    // same (with the content it gave), and anything else counts it out.
    struct Kept {
        std::uint32_t process = NONE;
        std::size_t depth = 0;
        std::uint32_t content = 0;
    };

    const Groups& children() const { return forest_.children; }
    const ModelProcess& row(std::uint32_t process) const { return model_.processes[process]; }
    bool hasList(std::uint32_t process) const {
        return row(process).hasList && row(process).listLength != 0;
    }
    bool hasLongList(std::uint32_t process) const {
        return hasList(process) && row(process).listLength > SHORT_LIST;
    }
    // A list is known by its place and length in the shared pool.
    std::uint64_t listKey(std::uint32_t process) const {
        return std::uint64_t(row(process).listStart) << 32 | row(process).listLength;
    }
    const std::uint32_t* listBegin(std::uint32_t process) const {
        return model_.handles.data() + row(process).listStart;
    }
    const std::uint32_t* listEnd(std::uint32_t process) const {
        return listBegin(process) + row(process).listLength;
    }

    std::size_t countLongLists() const {
        std::size_t n = 0;
        for (std::uint32_t i = 0; i < forest_.processes; ++i)
            n += hasLongList(i);
        return n;
    }

    // Each process with a list is answered when the walk stands at its
    // parent's unit; those without parent at once.
    void groupQueries() {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> queryOf;
        queryOf.reserve(forest_.processes);
        for (std::uint32_t i = 0; i < forest_.processes; ++i) {
            if (!hasList(i))
                continue;
            if (forest_.parent[i] == NONE)
                answer(i);
            else
                queryOf.emplace_back(forest_.unitOf(forest_.parent[i]), i);
        }
        queries_ = Groups(forest_.units(), queryOf);
    }

    // Siblings with the same long list come one after the other, so that
    // the list is counted in once for all of them (see enter).
    std::uint64_t siblingKey(std::uint32_t process) const {
        return hasLongList(process) ? listKey(process) + 1 : 0;
    }
    void orderSiblings() {
        Groups& groups = forest_.children;
        for (std::uint32_t unit = 0; unit < forest_.units(); ++unit) {
            std::uint32_t* first = groups.begin(unit);
            std::uint32_t* last = groups.end(unit);
            if (last - first > 1)
                std::sort(first, last, [&](std::uint32_t a, std::uint32_t b) {
                    return siblingKey(a) < siblingKey(b) ||
                           (siblingKey(a) == siblingKey(b) && a < b);
                });
        }
    }

    bool hasAnythingUnder(std::uint32_t unit) const {
        return children().size(unit) != 0 || queries_.size(unit) != 0;
    }

    template <typename Visit>
    void forEachMember(std::uint32_t unit, Visit visit) const {
        if (unit < forest_.processes) {
            visit(unit);
            return;
        }
        const Groups& members = forest_.members;
        for (const std::uint32_t* m = members.begin(unit - forest_.processes);
             m != members.end(unit - forest_.processes); ++m)
            visit(*m);
    }

    // How often each long list is counted in on the path, by the lists of
    // the units that are entered.
    std::size_t countListsCountedIn() const {
        std::size_t counted = 0;
        for (std::uint32_t unit = 0; unit < forest_.units(); ++unit)
            if (hasAnythingUnder(unit))
                forEachMember(unit, [&](std::uint32_t p) { counted += hasLongList(p); });
        return counted;
    }

    // The first entry of each file of the list that no unit on the path
    // holds; a long list's answer is remembered by (list, content).
    void answer(std::uint32_t process) {
        Attribution::Answer& out = result_->answers_[process];
        if (hasLongList(process)) {
            auto known = memo_.insert(listKey(process), content_, process);
            if (!known.second) {
                out = result_->answers_[known.first];
                return;
            }
        }
        if (++stamp_ == 0) {
            seen_.assign(seen_.size(), 0);
            stamp_ = 1;
        }
        std::vector<std::uint32_t>& pool = result_->pool_;
        std::uint32_t start = std::uint32_t(pool.size());
        for (const std::uint32_t* f = listBegin(process); f != listEnd(process); ++f) {
            if (seen_[*f] == stamp_)
                continue;  // an earlier entry of the same list
            seen_[*f] = stamp_;
            if (held_[*f] == 0)
                pool.push_back(*f);
        }
        std::uint32_t count = std::uint32_t(pool.size()) - start;
        if (count == row(process).listLength) {
            pool.resize(start);
            out = Attribution::Answer{row(process).listStart, count, true};
        } else {
            out = Attribution::Answer{start, count, false};
        }
    }

    void countIn(std::uint32_t process, bool* changed) {
        if (!hasList(process))
            return;
        if (hasLongList(process)) {
            auto id = activeOf_.insert(listKey(process), 0, std::uint32_t(active_.size()));
            if (id.second)
                active_.push_back(0);
            if (active_[id.first]++ != 0)
                return;
        }
        for (const std::uint32_t* f = listBegin(process); f != listEnd(process); ++f)
            if (held_[*f]++ == 0)
                *changed = true;
    }

    void countOut(std::uint32_t process) {
        if (!hasList(process))
            return;
        if (hasLongList(process) &&
            --active_[activeOf_.insert(listKey(process), 0, 0).first] != 0)
            return;
        for (const std::uint32_t* f = listBegin(process); f != listEnd(process); ++f)
            --held_[*f];
    }

    void release() {
        if (kept_.process != NONE)
            countOut(kept_.process);
        kept_.process = NONE;
    }

    void enter(std::uint32_t unit) {
        // A unit with nothing under it changes no answer.
        if (!hasAnythingUnder(unit))
            return;
        std::uint32_t savedContent = content_;
        if (kept_.process != NONE && unit < forest_.processes && kept_.depth == stack_.size() &&
            siblingKey(unit) == siblingKey(kept_.process)) {
            content_ = kept_.content;
            kept_.process = NONE;
        } else {
            release();
            bool changed = false;
            forEachMember(unit, [&](std::uint32_t p) { countIn(p, &changed); });
            if (changed)
                content_ = contents_++;
        }
        stack_.push_back(Frame{unit, 0, savedContent});
        for (const std::uint32_t* q = queries_.begin(unit); q != queries_.end(unit); ++q)
            answer(*q);
    }

    void leave() {
        release();
        Frame& top = stack_.back();
        if (top.unit < forest_.processes && hasLongList(top.unit))
            kept_ = Kept{top.unit, stack_.size() - 1, content_};
        else
            forEachMember(top.unit, [&](std::uint32_t p) { countOut(p); });
        content_ = top.savedContent;
        stack_.pop_back();
    }

    const SnapshotModel& model_;
    ParentForest& forest_;
    Attribution* result_;
    std::vector<std::uint32_t> held_;  // by file: units on the path that hold it
    std::vector<std::uint32_t> seen_;  // by file: the stamp of the list that last read it
    std::uint32_t stamp_ = 0;
    std::uint32_t content_ = 0;  // the empty set
    std::uint32_t contents_ = 1;
    KeyMap memo_;
    KeyMap activeOf_{0};
    std::vector<std::uint32_t> active_;
    Groups queries_;
    std::vector<Frame> stack_;
    Kept kept_;
};

Attribution::Attribution(const SnapshotModel& model)
    : handles_(model.handles.data()), answers_(model.processes.size()) {
    FirstProcessIndex index(model);
    ParentForest forest = buildParentForest(model, index);
    ForestWalk walk(model, forest, this);
    walk.run();
}

}  // namespace vemo
