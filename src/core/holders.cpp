#include "holders.h"

#include <algorithm>
#include <utility>

#include "parent_forest.h"
#include "row_groups.h"

namespace vemo {

namespace {

// The handle entries a process's holdings are read from, in list order:
// its whole list, or only the entries that name a selected file.
class EntrySource {
public:
    EntrySource(const SnapshotModel& model, const std::vector<bool>* files) : whole_(!files) {
        if (!files)
            return;
        for (std::uint32_t e = 0; e < model.handles.size(); ++e)
            if ((*files)[model.handles[e]])
                selected_.push_back(e);
    }

    template <typename Visit>
    void forEach(const ModelProcess& process, Visit visit) const {
        std::uint64_t start = process.listStart;
        std::uint64_t end = start + process.listLength;
        if (whole_) {
            for (std::uint64_t e = start; e < end; ++e)
                visit(std::uint32_t(e));
            return;
        }
        auto e = std::lower_bound(selected_.begin(), selected_.end(), start);
        for (; e != selected_.end() && *e < end; ++e)
            visit(*e);
    }

private:
    bool whole_;
    std::vector<std::uint32_t> selected_;  // sorted
};

}  // namespace

Holdings::Holdings(const SnapshotModel& model, const Attribution& attribution,
                   const std::vector<bool>* processes, const std::vector<bool>* files)
    : first_(model.processes.size() + 1, 0) {
    const std::uint32_t n = std::uint32_t(model.processes.size());
    EntrySource source(model, files);
    // By file: the stamp of the process that last met it, and then its
    // holding's place among that process's holdings; whether the
    // attribution lists that process with it.
    std::vector<std::uint32_t> seen(model.files.size(), 0);
    std::vector<std::uint32_t> slot(model.files.size(), 0);
    std::vector<std::uint32_t> own(model.files.size(), 0);
    std::uint32_t stamp = 0;
    std::vector<std::uint32_t> met;    // the process's entries read, in list order
    std::vector<std::uint32_t> place;  // by holding: the next free place of its entries
    bool anyInherited = false;
    auto other = model.holdings.begin();  // the holdings besides descriptors, by process

    for (std::uint32_t p = 0; p < n; ++p) {
        first_[p] = std::uint32_t(holdings_.size());
        const ModelProcess& process = model.processes[p];
        if (processes && !(*processes)[p])
            continue;
        if (++stamp == 0) {
            seen.assign(seen.size(), 0);
            own.assign(own.size(), 0);
            stamp = 1;
        }
        const std::size_t base = holdings_.size();
        met.clear();
        // The process's holding of file f, made where f is first met.
        auto holdingOf = [&](std::uint32_t f) -> Holding& {
            if (seen[f] != stamp) {
                seen[f] = stamp;
                slot[f] = std::uint32_t(holdings_.size() - base);
                Holding holding;
                holding.file = f;
                holdings_.push_back(holding);
            }
            return holdings_[base + slot[f]];
        };
        if (process.hasList)
            source.forEach(process, [&](std::uint32_t e) {
                ++holdingOf(model.handles[e]).entryCount;
                met.push_back(e);
            });
        const std::size_t listed = holdings_.size();
        for (; other != model.holdings.end() && other->process < p; ++other) {
        }
        for (; other != model.holdings.end() && other->process == p; ++other) {
            if (!files || (*files)[other->file])
                holdingOf(other->file).ways |= wayBit(other->kind);
        }
        if (holdings_.size() == base)
            continue;

        // Each holding's entries together, in list order.
        place.clear();
        std::uint32_t next = std::uint32_t(entries_.size());
        for (std::size_t k = base; k < holdings_.size(); ++k) {
            holdings_[k].firstEntry = next;
            place.push_back(next);
            next += holdings_[k].entryCount;
        }
        entries_.resize(next);
        for (std::uint32_t e : met)
            entries_[place[slot[model.handles[e]]]++] = e;

        NewHandles mine = attribution.isnfh(p);
        for (std::uint32_t i = 0; i < mine.count; ++i)
            own[mine.rows[i]] = stamp;
        for (std::size_t k = base; k < listed; ++k) {
            holdings_[k].inherited = own[holdings_[k].file] != stamp;
            anyInherited = anyInherited || holdings_[k].inherited;
        }
    }
    first_[n] = std::uint32_t(holdings_.size());
    if (!anyInherited)
        return;

    // Where inherited files came from: one walk down the parent forest,
    // owner[f] naming the process on the path that holds f in its own right.
    // A process is answered where the walk stands at its parent's unit.
    FirstProcessIndex index(model);
    ParentForest forest = buildParentForest(model, index);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> queryOf;
    for (std::uint32_t p = 0; p < n; ++p) {
        if (forest.parent[p] == NONE)
            continue;
        for (std::uint32_t k = first_[p]; k < first_[p + 1]; ++k) {
            if (holdings_[k].inherited) {
                queryOf.emplace_back(forest.unitOf(forest.parent[p]), p);
                break;
            }
        }
    }
    Groups queries(forest.units(), queryOf);
    std::vector<std::uint32_t> owner(model.files.size(), NONE);
    std::vector<std::uint32_t> undo;
    struct Frame {
        std::uint32_t unit;
        std::uint32_t nextChild;
        std::size_t undoMark;
    };
    std::vector<Frame> stack;
    auto enter = [&](std::uint32_t unit) {
        if (forest.children.size(unit) == 0 && queries.size(unit) == 0)
            return;
        std::size_t mark = undo.size();
        // The members of a loop hold nothing in their own right.
        if (unit < forest.processes) {
            NewHandles mine = attribution.isnfh(unit);
            for (std::uint32_t i = 0; i < mine.count; ++i) {
                std::uint32_t f = mine.rows[i];
                if (files && !(*files)[f])
                    continue;
                owner[f] = unit;
                undo.push_back(f);
            }
        }
        for (const std::uint32_t* q = queries.begin(unit); q != queries.end(unit); ++q)
            for (std::uint32_t k = first_[*q]; k < first_[*q + 1]; ++k)
                if (holdings_[k].inherited)
                    holdings_[k].from = owner[holdings_[k].file];
        stack.push_back(Frame{unit, 0, mark});
    };
    for (std::uint32_t root : forest.roots) {
        enter(root);
        while (!stack.empty()) {
            Frame& top = stack.back();
            if (top.nextChild < forest.children.size(top.unit)) {
                std::uint32_t child = forest.children.begin(top.unit)[top.nextChild++];
                enter(child);
                continue;
            }
            for (std::size_t i = top.undoMark; i < undo.size(); ++i)
                owner[undo[i]] = NONE;
            undo.resize(top.undoMark);
            stack.pop_back();
        }
    }
}

void Holdings::keepOnly(const SnapshotModel& model, const DescriptorFilter& filter) {
    if (!filter.active)
        return;
    const bool numbered = model.descriptors.size() == model.handles.size();
    std::size_t kept = 0;
    for (std::size_t p = 0; p + 1 < first_.size(); ++p) {
        const std::uint32_t begin = first_[p], end = first_[p + 1];
        first_[p] = std::uint32_t(kept);
        for (std::uint32_t k = begin; k < end; ++k) {
            Holding h = holdings_[k];
            // A holding's entries stay where they are, the kept ones first.
            std::uint32_t count = 0;
            for (std::uint32_t i = 0; i < h.entryCount; ++i) {
                std::uint32_t e = entries_[h.firstEntry + i];
                if (!numbered || filter.keepsDescriptor(model.descriptors[e]))
                    entries_[h.firstEntry + count++] = e;
            }
            h.entryCount = count;
            for (unsigned w = 0; w < unsigned(HoldingKind::Count); ++w)
                if (!filter.keepsWay(HoldingKind(w)))
                    h.ways = std::uint8_t(h.ways & ~wayBit(HoldingKind(w)));
            if (h.entryCount || h.ways)
                holdings_[kept++] = h;
        }
    }
    first_.back() = std::uint32_t(kept);
    holdings_.resize(kept);
}

}  // namespace vemo
