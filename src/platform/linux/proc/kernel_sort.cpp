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

// A merge this long is done in two pieces.
const std::size_t SPLIT_FROM = 4 * ITEMS_PER_THREAD;

struct Run {
    std::size_t list;
    std::size_t start;   // in the buffer the round reads
    std::size_t length;
};

// A merge of two sorted runs, or a run copied, into out; written is how
// many items it left there.
struct Piece {
    const SortedItem* a;
    std::size_t na;
    const SortedItem* b;
    std::size_t nb;
    SortedItem* out;
    std::size_t written;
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

    // Where a run's item a[i] would be merged into run b: *j is how many of
    // b's items sort before it. Everything before a[i] and b[*j] then sorts
    // before everything after. False when a comparison fails: the merge is
    // then done whole, which sorts the failing item out.
    bool splitAt(const SortedItem* a, std::size_t i, const SortedItem* b, std::size_t nb,
                 std::size_t* j) const {
        std::size_t low = 0, high = nb;
        while (low < high) {
            std::size_t middle = low + (high - low) / 2;
            Comparison c = order_(b[middle].id, a[i].id);
            if (c == Comparison::Before)
                low = middle + 1;
            else if (c == Comparison::Same || c == Comparison::After)
                high = middle;
            else
                return false;
        }
        *j = low;
        return true;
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
        // over is carried into the next round as it is. A long merge is
        // done in two pieces, so that the last rounds, of few merges, keep
        // every thread busy too.
        std::vector<Run> merged;
        std::vector<Piece> wholes;  // each merged run's merge, undivided
        std::vector<Piece> pieces;
        std::vector<std::size_t> firstPiece;  // of each merged run, and one past the last
        std::size_t toMerge = 0;
        for (std::size_t r = 0; r < runs.size();) {
            const Run& left = runs[r];
            bool pair = r + 1 < runs.size() && runs[r + 1].list == left.list;
            merged.push_back(Run{left.list, left.start, 0});
            firstPiece.push_back(pieces.size());
            const SortedItem* a = &buffer[left.start];
            SortedItem* out = &other[left.start];
            if (!pair) {
                wholes.push_back(Piece{a, left.length, a, 0, out, 0});
                pieces.push_back(wholes.back());
                r += 1;
                continue;
            }
            const Run& right = runs[r + 1];
            const SortedItem* b = &buffer[right.start];
            wholes.push_back(Piece{a, left.length, b, right.length, out, 0});
            std::size_t i = left.length / 2, j = 0;
            if (left.length + right.length >= SPLIT_FROM &&
                merger.splitAt(a, i, b, right.length, &j)) {
                pieces.push_back(Piece{a, i, b, j, out, 0});
                pieces.push_back(
                    Piece{a + i, left.length - i, b + j, right.length - j, out + i + j, 0});
            } else {
                pieces.push_back(Piece{a, left.length, b, right.length, out, 0});
            }
            toMerge += left.length + right.length;
            r += 2;
        }
        firstPiece.push_back(pieces.size());
        if (merged.size() == runs.size())
            break;
        // Each thread takes a stretch of neighbouring pieces, which mostly
        // compare descriptors of the same processes: threads working on
        // different processes do not wait on each other in the kernel.
        std::size_t shares = std::min<std::size_t>(threads, toMerge / ITEMS_PER_THREAD + 1);
        std::vector<std::size_t> shareStart{0};
        for (std::size_t k = 0, weight = 0; k < pieces.size(); ++k) {
            weight += pieces[k].na + pieces[k].nb;
            if (weight * shares >= toMerge * shareStart.size() && shareStart.size() < shares)
                shareStart.push_back(k + 1);
        }
        shareStart.push_back(pieces.size());
        forEachShare(shareStart.size() - 1, [&](std::size_t share) {
            for (std::size_t k = shareStart[share]; k < shareStart[share + 1]; ++k) {
                Piece& piece = pieces[k];
                piece.written =
                    piece.nb == 0 ? std::size_t(std::copy(piece.a, piece.a + piece.na, piece.out) -
                                                piece.out)
                                  : merger.merge(piece.a, piece.na, piece.b, piece.nb, piece.out);
            }
        });
        // The pieces of a merge brought together; where they meet, the
        // kernel says whether they meet within one description. Should it
        // fail there, the merge is done again whole, which sorts out what
        // failed without parting the descriptions around it.
        for (std::size_t m = 0; m < merged.size(); ++m) {
            SortedItem* out = &other[merged[m].start];
            std::size_t length = 0;
            bool joined = true;
            for (std::size_t k = firstPiece[m]; k < firstPiece[m + 1] && joined; ++k) {
                const Piece& piece = pieces[k];
                if (piece.written == 0)
                    continue;
                if (piece.out != out + length)
                    std::copy(piece.out, piece.out + piece.written, out + length);
                if (length > 0) {
                    Comparison c = order(out[length - 1].id, out[length].id);
                    joined = c == Comparison::Before || c == Comparison::Same;
                    out[length].sameAsPrevious = c == Comparison::Same;
                }
                length += piece.written;
            }
            if (!joined) {
                // What the pieces found failing is found again, or was
                // passing.
                const Piece& whole = wholes[m];
                for (std::size_t i = 0; i < whole.na; ++i)
                    (*failures)[whole.a[i].id] = Comparison::Same;
                for (std::size_t i = 0; i < whole.nb; ++i)
                    (*failures)[whole.b[i].id] = Comparison::Same;
                length = merger.merge(whole.a, whole.na, whole.b, whole.nb, out);
            }
            merged[m].length = length;
        }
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
