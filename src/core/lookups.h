// Lookups that remember what they have walked. The report looks processes
// up by identifier, files by system file number and libraries by module
// handle again and again, tests every handle against every ancestor, and
// compares every module path with every file; walking the chains each time
// makes a large snapshot cost time in the square or cube of its size, and a
// crafted one could keep the report busy for hours. These indexes walk each
// chain lazily, exactly as far as the plain walks would have read by then,
// so every fault still surfaces where and when they would meet it.
//
// The report edits the snapshot as it goes. Every byte an index took an
// answer from is noted; an edit of such a byte makes the indexes stale, and
// the report goes on with the plain walks.
#ifndef VEMO_LOOKUPS_H
#define VEMO_LOOKUPS_H

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "chains.h"

namespace vemo {

struct FreeTable {
    void operator()(void* table) const { std::free(table); }
};

// A zeroed table, or null. calloc leaves the pages the report never touches
// unmapped.
template <typename T>
std::unique_ptr<T[], FreeTable> zeroedTable(std::size_t entries) {
    return std::unique_ptr<T[], FreeTable>(static_cast<T*>(std::calloc(entries, sizeof(T))));
}

// The bytes of the snapshot that answers were taken from.
class Dependencies {
public:
    explicit Dependencies(ULONG extent);
    bool ready() const { return exact_ && folded_; }

    // Any change of these bytes makes the answers stale.
    void exact(const Snapshot& snapshot, QSADDR address, ULONG offset, ULONG width);
    // Only a change other than lower-casing does (paths compared ignoring
    // case).
    void folded(const Snapshot& snapshot, QSADDR address, ULONG offset, ULONG width);
    // Paths without a NUL depend on every byte from here to the end.
    void foldedToEnd(std::size_t position);

    bool touched(std::size_t position, std::size_t length, bool caseOnly) const;

private:
    std::size_t words_;
    std::unique_ptr<std::uint64_t[], FreeTable> exact_;
    std::unique_ptr<std::uint64_t[], FreeTable> folded_;
    std::size_t foldedTail_;
};

// The first record of Chain for each 16-bit key, found by one search that
// pauses at each match and goes on from there at the next miss.
template <typename Chain, USHORT (*keyOf)(const Snapshot&, QSADDR),
          void (*dependOn)(Dependencies&, const Snapshot&, QSADDR)>
class FirstByKey {
public:
    FirstByKey(const Snapshot& snapshot, Dependencies& dependencies)
        : snapshot_(snapshot), dependencies_(dependencies), first_(zeroedTable<QSADDR>(0x10000)) {}

    bool ready() const { return first_ != nullptr; }

    // As a search from the chain's start: the first record whose key is
    // key, or 0; a key wider than 16 bits walks the chain to its end.
    QSADDR find(ULONG key) {
        if (key <= 0xFFFF && first_[key])
            return first_[key];
        // The chain's head is read at the first lookup, as a plain search
        // would read it.
        if (!frontier_)
            frontier_.emplace(snapshot_, Chain::first(snapshot_));
        for (;;) {
            if (keyed_) {
                frontier_->advance();
                keyed_ = false;
            }
            if (frontier_->atEnd())
                return 0;
            QSADDR record = frontier_->record();
            USHORT recordKey = keyOf(snapshot_, record);
            dependOn(dependencies_, snapshot_, record);
            keyed_ = true;
            if (!first_[recordKey])
                first_[recordKey] = record;
            if (recordKey == key)
                return record;
        }
    }

private:
    const Snapshot& snapshot_;
    Dependencies& dependencies_;
    std::optional<ChainSearch<Chain>> frontier_;
    bool keyed_ = false;  // the frontier's record is in first_ already
    std::unique_ptr<QSADDR[], FreeTable> first_;
};

// Stamps per 16-bit number, cleared in one step by starting a new
// generation.
class NumberSet {
public:
    NumberSet() : stamps_(zeroedTable<ULONG>(0x10000)) {}
    bool ready() const { return stamps_ != nullptr; }
    void clear();
    void add(USHORT number) { stamps_[number] = generation_; }
    bool holds(USHORT number) const { return stamps_[number] == generation_; }

private:
    std::unique_ptr<ULONG[], FreeTable> stamps_;
    ULONG generation_ = 1;
};

// The entries of the handle list being listed that come before the entry at
// hand; the list is read once, entry by entry as the listing reaches it.
class ListPrefix {
public:
    explicit ListPrefix(Dependencies& dependencies) : dependencies_(dependencies) {}
    bool ready() const { return entries_.ready(); }

    // Whether fh is among the first ct entries of usl before its end
    // marker; reads entries only up to ct, which the caller has read.
    bool holds(const Snapshot& pSysState, USHORT fh, QSADDR usl, LONG ct);

private:
    Dependencies& dependencies_;
    NumberSet entries_;
    QSADDR list_ = 0;
    LONG known_ = 0;
    bool ended_ = false;
};

// What the ancestors hold, for the handles of the processes being listed.
// The line of descent above a process is read once, only as far as the
// questions so far needed, in the order the plain walk reads it. The next
// process mostly shares it: a sibling has the same line, a child has it with
// its parent on top, a parent has it without the top. Anything else starts
// a new line.
class AncestorNumbers {
public:
    explicit AncestorNumbers(Dependencies& dependencies);
    bool ready() const { return deepest_ && headSeen_.ready(); }

    // Whether an ancestor along the parent links from pid holds fh.
    bool hold(const Snapshot& pSysState, ULONG pid, USHORT fh);

private:
    enum class Step { FindFirst, Scan, Next, Done };
    // A handle list being read.
    struct ListScan {
        QSADDR record;
        QSADDR list;
        ULONG count;
        ULONG index;
    };

    void restart(ULONG pid);
    bool follow(const Snapshot& pSysState, ULONG pid);
    ListScan open(const Snapshot& pSysState, QSADDR record);
    bool nextEntry(const Snapshot& pSysState, ListScan& scan, USHORT* entry);
    void note(USHORT number, std::int64_t position);
    bool held(USHORT number) const;

    Dependencies& dependencies_;
    // Per number: the generation it was noted in, and the deepest place of
    // the line that holds it.
    std::unique_ptr<ULONG[], FreeTable> noted_;
    std::unique_ptr<std::int64_t[], FreeTable> deepest_;
    ULONG generation_ = 1;

    bool started_ = false;
    ULONG pid_ = 0;       // whose line this is
    ULONG firstPid_ = 0;  // where the walk below began
    std::deque<QSADDR> line_;
    std::int64_t top_ = 0;      // place of line_.front()
    std::int64_t bottom_ = -1;  // place of the walk's record
    std::optional<ListScan> head_;  // a parent put on top, its list not read to the end
    NumberSet headSeen_;
    Step step_ = Step::Done;
    bool endedAtRoot_ = false;  // the walk ended at a process without parent record
    std::optional<LoopDetector> loop_;
    ListScan bottomScan_{0, 0, 0, 0};
};

// Module paths by case-folded path. Records whose path has no NUL cannot
// equal a path; they are kept aside and compared as they stand every time,
// so the fault they cause surfaces as it would.
class PathIndex {
public:
    explicit PathIndex(Dependencies& dependencies) : dependencies_(dependencies) {}

    // Marks every file-system record whose path equals fn ignoring case.
    void mark(const Snapshot& pSysState, const UCHAR* fn);

private:
    void build(const Snapshot& pSysState, const UCHAR* fn);

    Dependencies& dependencies_;
    bool built_ = false;
    std::unordered_map<std::string, std::vector<QSADDR>> byPath_;
    std::vector<QSADDR> unterminated_;
};

void dependOnProcess(Dependencies& dependencies, const Snapshot& pSysState, QSADDR record);
void dependOnFile(Dependencies& dependencies, const Snapshot& pSysState, QSADDR record);
void dependOnLibrary(Dependencies& dependencies, const Snapshot& pSysState, QSADDR record);
USHORT processKey(const Snapshot& pSysState, QSADDR pProcess);
USHORT fileKey(const Snapshot& pSysState, QSADDR pFile);
USHORT libraryKey(const Snapshot& pSysState, QSADDR pLib);

struct Lookups {
    explicit Lookups(const Snapshot& snapshot);
    bool ready() const;
    // Whether an edit of length bytes at position makes the answers stale.
    bool stale(std::size_t position, std::size_t length, bool caseOnly) const {
        return dependencies.touched(position, length, caseOnly);
    }

    Dependencies dependencies;
    FirstByKey<ProcessChain, processKey, dependOnProcess> processes;
    FirstByKey<FileSystemChain, fileKey, dependOnFile> files;
    FirstByKey<LibraryChain, libraryKey, dependOnLibrary> libraries;
    ListPrefix ownEntries;
    AncestorNumbers ancestors;
    PathIndex paths;
};

}  // namespace vemo

#endif
