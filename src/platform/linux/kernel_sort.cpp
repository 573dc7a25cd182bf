#include "kernel_sort.h"

#include <algorithm>

#include "worker_threads.h"

namespace vemo {
namespace linuxhost {
namespace {

// A thread is started only for this many items to merge.
const std::size_t ITEMS_PER_THREAD = 2000;
// Items sorted together before anything else: the open files a block
// compares stay in the processor's caches.
const std::size_t BLOCK = 1024;

struct Run {
    std::size_t list;
    std::size_t start;   // in the buffer the round reads
    std::size_t length;
};

class Merger {
public:
    Merger(const ItemOrder& order, std::vector<Comparison>* failures)
        : order_(order), failures_(failures) {}

    // Merges the sorted runs a and b into out, leaving out items that
    // fail; returns how many it wrote.
    std::size_t merge(const SortedItem* a, std::size_t na, const SortedItem* b, std::size_t nb,
                      SortedItem* out) const {
        // Each run's head, and whether it is known to be the same as the
        // last item written: a comparison tells, or the run's own marks.
        struct Cursor {
            const SortedItem* at;
            const SortedItem* end;
            bool headSame;
        };
        Cursor run[2] = {{a, a + na, false}, {b, b + nb, false}};
        std::size_t n = 0;
        auto write = [&](int r) {
            SortedItem item = *run[r].at++;
            item.sameAsPrevious = n > 0 && run[r].headSame;
            out[n++] = item;
            run[r].headSame = run[r].at < run[r].end && run[r].at->sameAsPrevious;
        };
        // The next head is the last written iff the dropped one was and it
        // is the same as the dropped one.
        auto drop = [&](int r, Comparison failure) {
            (*failures_)[run[r].at->id] = failure;
            ++run[r].at;
            run[r].headSame = run[r].at < run[r].end && run[r].headSame &&
                              run[r].at->sameAsPrevious;
        };
        while (run[0].at < run[0].end && run[1].at < run[1].end) {
            std::size_t x = run[0].at->id, y = run[1].at->id;
            Comparison c = order_(x, y);
            if (c == Comparison::Before || c == Comparison::Same) {
                write(0);
                run[1].headSame = c == Comparison::Same;
            } else if (c == Comparison::After) {
                write(1);
                run[0].headSame = false;
            } else {
                Comparison fx = fault(x), fy = fault(y);
                // Both answer now: the failure came and went with one of
                // them, which is then kept apart.
                if (fx == Comparison::Same && fy == Comparison::Same)
                    fy = Comparison::Gone;
                if (fy != Comparison::Same)
                    drop(1, fy);
                if (fx != Comparison::Same)
                    drop(0, fx);
            }
        }
        while (run[0].at < run[0].end)
            write(0);
        while (run[1].at < run[1].end)
            write(1);
        return n;
    }

private:
    // Same when item can be compared; else its failure.
    Comparison fault(std::size_t item) const {
        Comparison self = order_(item, item);
        return self == Comparison::Gone || self == Comparison::Refused ? self : Comparison::Same;
    }

    const ItemOrder& order_;
    std::vector<Comparison>* failures_;
};

// Sorts the items at items whole, halves first, so that every merge is of
// two runs of about one length: unequal merges cost comparisons. scratch
// is of the same size; returns how many items are left.
std::size_t sortBlock(const Merger& merger, SortedItem* items, std::size_t count,
                      SortedItem* scratch) {
    if (count < 2)
        return count;
    std::size_t half = count / 2;
    std::size_t left = sortBlock(merger, items, half, scratch);
    std::size_t right = sortBlock(merger, items + half, count - half, scratch + half);
    std::size_t length = merger.merge(items, left, items + half, right, scratch);
    std::copy(scratch, scratch + length, items);
    return length;
}

}  // namespace

std::vector<std::vector<SortedItem>> sortInKernelOrder(
    const std::vector<std::vector<std::size_t>>& lists, const ItemOrder& order, unsigned threads,
    std::vector<Comparison>* failures) {
    std::vector<SortedItem> buffer, other;
    std::vector<Run> runs;
    for (std::size_t l = 0; l < lists.size(); ++l) {
        // A power of two of blocks of about one length: the rounds then
        // merge runs of about one length too.
        std::size_t size = lists[l].size(), blocks = 1;
        while (blocks * BLOCK < size)
            blocks *= 2;
        for (std::size_t b = 0; b < blocks && size; ++b) {
            std::size_t from = size * b / blocks, to = size * (b + 1) / blocks;
            runs.push_back(Run{l, buffer.size() + from, to - from});
        }
        for (std::size_t id : lists[l])
            buffer.push_back(SortedItem{id, false});
    }
    other.resize(buffer.size());
    Merger merger(order, failures);

    // Blocks first, each sorted whole while the kernel's objects it
    // compares are still in the processor's caches; then the blocks are
    // merged round by round.
    {
        std::size_t shares = std::min<std::size_t>(threads, buffer.size() / ITEMS_PER_THREAD + 1);
        forEachShare(shares, [&](std::size_t share) {
            for (std::size_t b = share * runs.size() / shares;
                 b < (share + 1) * runs.size() / shares; ++b)
                runs[b].length =
                    sortBlock(merger, &buffer[runs[b].start], runs[b].length, &other[runs[b].start]);
        });
    }

    for (;;) {
        // The round's merges: neighbouring runs of one list; a run left
        // over is carried into the next round as it is.
        struct Task {
            std::size_t left, right;  // indices of runs; right == left for a carry
        };
        std::vector<Task> tasks;
        std::size_t toMerge = 0;
        for (std::size_t r = 0; r < runs.size();) {
            if (r + 1 < runs.size() && runs[r + 1].list == runs[r].list) {
                tasks.push_back(Task{r, r + 1});
                toMerge += runs[r].length + runs[r + 1].length;
                r += 2;
            } else {
                tasks.push_back(Task{r, r});
                r += 1;
            }
        }
        if (tasks.size() == runs.size())
            break;
        std::vector<Run> merged(tasks.size());
        // Each thread takes a stretch of neighbouring merges, which mostly
        // compare descriptors of the same processes: threads working on
        // different processes do not wait on each other in the kernel.
        std::size_t shares = std::min<std::size_t>(threads, toMerge / ITEMS_PER_THREAD + 1);
        std::vector<std::size_t> shareStart{0};
        for (std::size_t t = 0, weight = 0; t < tasks.size(); ++t) {
            weight += runs[tasks[t].left].length +
                      (tasks[t].right == tasks[t].left ? 0 : runs[tasks[t].right].length);
            if (weight * shares >= toMerge * shareStart.size() && shareStart.size() < shares)
                shareStart.push_back(t + 1);
        }
        shareStart.push_back(tasks.size());
        forEachShare(shareStart.size() - 1, [&](std::size_t share) {
            for (std::size_t t = shareStart[share]; t < shareStart[share + 1]; ++t) {
                const Run& left = runs[tasks[t].left];
                Run& out = merged[t];
                out.list = left.list;
                out.start = left.start;
                if (tasks[t].right == tasks[t].left) {
                    for (std::size_t i = 0; i < left.length; ++i)
                        other[left.start + i] = buffer[left.start + i];
                    out.length = left.length;
                    continue;
                }
                const Run& right = runs[tasks[t].right];
                out.length = merger.merge(&buffer[left.start], left.length, &buffer[right.start],
                                          right.length, &other[left.start]);
            }
        });
        runs.swap(merged);
        buffer.swap(other);
    }

    std::vector<std::vector<SortedItem>> sorted(lists.size());
    for (const Run& run : runs)
        sorted[run.list].assign(buffer.begin() + std::ptrdiff_t(run.start),
                                buffer.begin() + std::ptrdiff_t(run.start + run.length));
    return sorted;
}

}  // namespace linuxhost
}  // namespace vemo
