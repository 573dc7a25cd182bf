/*
 * Answers repeated questions about a snapshot's records from remembered results, and records which
 * snapshot bytes those results rest on. Dependencies keeps that record, and its touched tells
 * whether a changed range overlaps it. ListPrefix, AncestorNumbers and PathIndex note bytes there
 * as they read them, the first two reading no further than a question needs and resuming at the
 * next one. Lookups ties them to one shared Dependencies. Marking a file can itself take the
 * lookups away from the snapshot, which PathIndex::mark checks after each mark.
 */
#include "lookups.h"

#include <algorithm>
#include <cstring>

#include "record_access.h"
#include "vemo.h"

namespace vemo {

// Each table has one bit per snapshot byte, and the extra word covers a partial last one, so even
// an extent of 0 gets a word. foldedTail_ starts at the extent, where no range inside the snapshot
// reaches past it.
Dependencies::Dependencies(ULONG extent)
    : words_(std::size_t(extent) / 64 + 1),
      exact_(zeroedTable<std::uint64_t>(words_)),
      folded_(zeroedTable<std::uint64_t>(words_)),
      foldedTail_(std::size_t(extent)) {}

namespace {

// Position 70 is bit 6 of word 1. Nothing is checked against the table's size here, so the range
// must already lie within the snapshot.
void setBits(std::uint64_t* bits, std::size_t position, std::size_t width) {
    for (std::size_t i = position; i < position + width; ++i)
        bits[i / 64] |= std::uint64_t(1) << (i % 64);
}

bool anyBit(const std::uint64_t* bits, std::size_t position, std::size_t width) {
    for (std::size_t i = position; i < position + width; ++i) {
        if (bits[i / 64] & (std::uint64_t(1) << (i % 64)))
            return true;
    }
    return false;
}

}  // namespace

void Dependencies::exact(const Snapshot& snapshot, QSADDR address, ULONG offset, ULONG width) {
    setBits(exact_.get(), position(snapshot, address, offset, width, "dependency"), width);
}

void Dependencies::folded(const Snapshot& snapshot, QSADDR address, ULONG offset, ULONG width) {
    setBits(folded_.get(), position(snapshot, address, offset, width, "dependency"), width);
}

// Keeps the lowest start given, since one tail already covers all that begin after it.
void Dependencies::foldedToEnd(std::size_t position) {
    foldedTail_ = std::min(foldedTail_, position);
}

// A change of letter case alone leaves folded results standing, so with caseOnly just the exact
// bits count. A range at 10 of length 4 ends at 14: it meets a tail that starts at 12, but not one
// that starts at 14.
bool Dependencies::touched(std::size_t position, std::size_t length, bool caseOnly) const {
    if (anyBit(exact_.get(), position, length))
        return true;
    if (caseOnly)
        return false;
    return position + length > foldedTail_ || anyBit(folded_.get(), position, length);
}

// The parent pid is left out on purpose of this range; AncestorNumbers notes those bytes itself
// where it reads a parent link.
void dependOnProcess(Dependencies& dependencies, const Snapshot& pSysState, QSADDR record) {
    // RecType, pThrdRec, pid; cTCB.
    dependencies.exact(pSysState, record, offsetof(qsPrec_t, RecType), offsetof(qsPrec_t, ppid));
    dependencies.exact(pSysState, record, offsetof(qsPrec_t, cTCB), 2);
}

void dependOnFile(Dependencies& dependencies, const Snapshot& pSysState, QSADDR record) {
    // RecType, pNextRec; pSft and the number it leads to.
    dependencies.exact(pSysState, record, offsetof(qsFrec_t, RecType), offsetof(qsFrec_t, ctSft));
    dependencies.exact(pSysState, record, offsetof(qsFrec_t, pSft), 4);
    // The file's number lies behind a pointer, so both the pointer and the two bytes it leads to
    // are noted: a change to either changes the number.
    QSADDR pSft = readUlong(pSysState, record, offsetof(qsFrec_t, pSft), FILESYS_RECORD);
    dependencies.exact(pSysState, pSft, offsetof(qsSft_t, sfn), 2);
}

void dependOnLibrary(Dependencies& dependencies, const Snapshot& pSysState, QSADDR record) {
    // pNextRec, hmte.
    dependencies.exact(pSysState, record, offsetof(qsLrec_t, pNextRec), offsetof(qsLrec_t, fFlat));
}

void NumberSet::clear() {
    // A new generation makes the old stamps stale without clearing 65536 of them. When the counter
    // wraps to 0, old stamps could match again, so they are wiped and counting resumes at 1.
    if (++generation_ == 0) {
        std::fill(stamps_.get(), stamps_.get() + 0x10000, 0);
        generation_ = 1;
    }
}

// Tells whether fh is among the first ct entries of the list at usl, reading just those not read
// before: after a call with ct 3, one with ct 5 reads entries 3 and 4. A smaller ct starts over,
// because entries_ may hold numbers from beyond it.
bool ListPrefix::holds(const Snapshot& pSysState, USHORT fh, QSADDR usl, LONG ct) {
    if (usl != list_ || ct < known_) {
        list_ = usl;
        known_ = 0;
        ended_ = false;
        entries_.clear();
    }
    for (; known_ < ct && !ended_; ++known_) {
        USHORT entry = readListEntry(pSysState, usl, ULONG(known_), HANDLE_LIST);
        // The entry that ends the list is noted as well, since overwriting it could make the list
        // longer.
        dependencies_.exact(pSysState, usl, ULONG(known_) * 2, 2);
        if (entry == 0 || entry == 0xFFFF)
            ended_ = true;
        else
            entries_.add(entry);
    }
    return entries_.holds(fh);
}

AncestorNumbers::AncestorNumbers(Dependencies& dependencies)
    : dependencies_(dependencies),
      noted_(zeroedTable<ULONG>(0x10000)),
      deepest_(zeroedTable<std::int64_t>(0x10000)) {}

// Positions grow toward the root, with a process's parent one above its own. The greatest position
// is kept because top_ moves up when processes leave the front: a number noted at 0 and 2 is still
// held once top_ is 1.
void AncestorNumbers::note(USHORT number, std::int64_t position) {
    if (noted_[number] != generation_) {
        noted_[number] = generation_;
        deepest_[number] = position;
    } else {
        deepest_[number] = std::max(deepest_[number], position);
    }
}

bool AncestorNumbers::held(USHORT number) const {
    return noted_[number] == generation_ && deepest_[number] >= top_;
}

void AncestorNumbers::restart(ULONG pid) {
    started_ = true;
    pid_ = pid;
    firstPid_ = pid;
    line_.clear();
    top_ = 0;
    // One below top_, so that the first process found lands at position 0.
    bottom_ = -1;
    head_.reset();
    step_ = Step::FindFirst;
    endedAtRoot_ = false;
    if (++generation_ == 0) {
        std::fill(noted_.get(), noted_.get() + 0x10000, 0);
        generation_ = 1;
    }
}

// Takes the line for pid from the one at hand where they overlap.
bool AncestorNumbers::follow(const Snapshot& pSysState, ULONG pid) {
    QSADDR first = findpid(pSysState, pid);
    if (!first)
        return false;
    // There is room for one partly read list at the top, so no further child is put on until that
    // one has been read to its end.
    if (!head_) {
        // A child of the line's first process: that process on top. Its
        // parent link is read before its list, where a plain walk reads it
        // after; both lie in the record that was just found, and a record
        // cut short faults the same way for either.
        USHORT ppid = processUshort(pSysState, first, offsetof(qsPrec_t, ppid));
        dependencies_.exact(pSysState, first, offsetof(qsPrec_t, ppid), 2);
        if (ppid == pid_) {
            pid_ = pid;
            line_.push_front(first);
            // Positions may go negative, which lets a child join in front without renumbering what
            // is already noted.
            --top_;
            head_ = open(pSysState, first);
            headSeen_.clear();
            return true;
        }
    }
    // A process further down a line that has been read to its root.
    if (step_ == Step::Done && endedAtRoot_ && !head_) {
        // Dropping the k processes before the match raises top_ by k, so numbers held by those
        // alone stop counting. This needs a line that ended at its root: in a loop, the dropped
        // processes would still be ancestors.
        for (std::size_t k = 1; k < line_.size(); ++k) {
            if (line_[k] == first) {
                pid_ = pid;
                line_.erase(line_.begin(), line_.begin() + std::ptrdiff_t(k));
                top_ += std::int64_t(k);
                return true;
            }
        }
    }
    return false;
}

// Prepares a scan without reading entries. The list is looked up when the count is not zero, and a
// null list sets the count to 0 so that nothing is read through it.
AncestorNumbers::ListScan AncestorNumbers::open(const Snapshot& pSysState, QSADDR record) {
    ListScan scan{record, 0, processUshort(pSysState, record, offsetof(qsPrec_t, cFH)), 0};
    dependencies_.exact(pSysState, record, offsetof(qsPrec_t, cFH), 2);
    if (scan.count) {
        scan.list = ancestorHandleList(pSysState, record);
        // A null pFSRec changes only by the repair of this very record,
        // which stores where the list was read already.
        if (processUlong(pSysState, record, offsetof(qsPrec_t, pFSRec))) {
            dependencies_.exact(pSysState, record, offsetof(qsPrec_t, pFSRec), 4);
        } else {
            dependencies_.exact(pSysState, record, offsetof(qsPrec_t, pShrMemRec), 4);
            dependencies_.exact(pSysState, record, offsetof(qsPrec_t, cShrMem), 2);
        }
    }
    if (!scan.list)
        scan.count = 0;
    return scan;
}

bool AncestorNumbers::nextEntry(const Snapshot& pSysState, ListScan& scan, USHORT* entry) {
    if (scan.index >= scan.count)
        return false;
    *entry = readListEntry(pSysState, scan.list, scan.index, HANDLE_LIST);
    dependencies_.exact(pSysState, scan.list, scan.index * 2, 2);
    if (*entry == 0 || *entry == 0xFFFF) {
        // Shortens the scan to what was read, so later calls return false at once without reading
        // the end mark again.
        scan.count = scan.index;
        return false;
    }
    ++scan.index;
    return true;
}

// Tells whether process pid or one of its ancestors lists fh. It stops at the first match and
// leaves the scans where they stand for the next call. The order is the unfinished list on top,
// then the numbers already noted, then further reading toward the root.
bool AncestorNumbers::hold(const Snapshot& pSysState, ULONG pid, USHORT fh) {
    if (!started_ || (pid != pid_ && !follow(pSysState, pid)))
        restart(pid);
    USHORT entry = 0;
    // A parent put on top is read first, as the plain walk reads it.
    if (head_) {
        if (headSeen_.holds(fh))
            return true;
        // Runs to the end of this list even if fh is already noted further down, which keeps the
        // reads in the plain walk's order.
        while (nextEntry(pSysState, *head_, &entry)) {
            headSeen_.add(entry);
            note(entry, top_);
            if (entry == fh)
                return true;
        }
        head_.reset();
    }
    if (held(fh))
        return true;
    // Steps go from FindFirst to Scan, then between Next and Scan for each parent, until Done.
    // Since step_ is a member, a later call picks up at the same step.
    for (;;) {
        switch (step_) {
        case Step::Done:
            return false;
        case Step::FindFirst:
            if (QSADDR first = findpid(pSysState, firstPid_)) {
                loop_.emplace(first);
                line_.push_back(first);
                ++bottom_;
                bottomScan_ = open(pSysState, first);
                step_ = Step::Scan;
            } else {
                endedAtRoot_ = true;
                step_ = Step::Done;
            }
            break;
        case Step::Scan:
            if (!nextEntry(pSysState, bottomScan_, &entry)) {
                step_ = Step::Next;
                break;
            }
            // Noted before the comparison, because the scan has already moved past this entry and
            // a later call would not meet it again.
            note(entry, bottom_);
            if (entry == fh)
                return true;
            break;
        case Step::Next: {
            QSADDR record = bottomScan_.record;
            USHORT ppid = processUshort(pSysState, record, offsetof(qsPrec_t, ppid));
            dependencies_.exact(pSysState, record, offsetof(qsPrec_t, ppid), 2);
            QSADDR next = findpid(pSysState, ppid);
            if (!next) {
                // A parent that cannot be found counts as the root. The loop case below leaves
                // this false, which keeps follow from shortening such a line.
                endedAtRoot_ = true;
                step_ = Step::Done;
            } else if (loop_->revisits(next)) {
                // A loop of parent links that holds the number nowhere
                // leaves it new.
                step_ = Step::Done;
            } else {
                line_.push_back(next);
                ++bottom_;
                bottomScan_ = open(pSysState, next);
                step_ = Step::Scan;
            }
            break;
        }
        }
    }
}

namespace {

std::string folded(const UCHAR* text, std::size_t length) {
    std::string key(reinterpret_cast<const char*>(text), length);
    for (char& c : key)
        c = char(fold(UCHAR(c)));
    return key;
}

}  // namespace

// The first call builds the index and later ones look up the folded path. fn must end in a null.
void PathIndex::mark(const Snapshot& pSysState, const UCHAR* fn) {
    if (!built_) {
        build(pSysState, fn);
        built_ = true;
    } else {
        // Names with no null within reach have no key, so they go through samePath on every call;
        // on the first, build does this.
        for (QSADDR pFile : unterminated_)
            samePath(pSysState, pFile, fn);
    }
    auto same = byPath_.find(folded(fn, std::strlen(reinterpret_cast<const char*>(fn))));
    if (same == byPath_.end())
        return;
    // The records stand in chain order, as build met them, so if the walk has to take over after
    // pFile, the matches before it are already marked.
    for (QSADDR pFile : same->second) {
        markFile(pSysState, pFile);
        if (!pSysState.pLookups) {
            // The mark changed what the index was built from: the rest of
            // the chain is walked as it now stands.
            markEqualPaths(pSysState, FileSystemChain::next(pSysState, pFile), fn);
            return;
        }
    }
}

void PathIndex::build(const Snapshot& pSysState, const UCHAR* fn) {
    for (FileSystemSearch search(pSysState, FileSystemChain::first(pSysState)); !search.atEnd();
         search.advance()) {
        QSADDR pFile = search.record();
        dependencies_.exact(pSysState, pFile, offsetof(qsFrec_t, RecType),
                            offsetof(qsFrec_t, ctSft));
        std::size_t available = 0;
        const UCHAR* name =
            bytesAt(pSysState, pFile, offsetof(qsFrec_t, name), &available, FILE_PATH);
        const void* nul = std::memchr(name, 0, available);
        if (!nul) {
            unterminated_.push_back(pFile);
            // With no end to the name, a change anywhere from its start onward could matter, so
            // the rest of the snapshot is noted.
            dependencies_.foldedToEnd(std::size_t(name - pSysState.pBuffer));
            samePath(pSysState, pFile, fn);
            continue;
        }
        std::size_t length = std::size_t(static_cast<const UCHAR*>(nul) - name);
        // Includes the null, since overwriting it would lengthen the name. The range is folded
        // rather than exact because the key ignores case.
        dependencies_.folded(pSysState, pFile, offsetof(qsFrec_t, name), ULONG(length + 1));
        byPath_[folded(name, length)].push_back(pFile);
    }
}

// Members are built in declaration order, so dependencies has to be declared ahead of the members
// that are given it.
Lookups::Lookups(const Snapshot& snapshot)
    : dependencies(snapshot.extent),
      processes(snapshot, dependencies),
      files(snapshot, dependencies),
      libraries(snapshot, dependencies),
      ownEntries(dependencies),
      ancestors(dependencies),
      paths(dependencies) {}

bool Lookups::ready() const {
    return dependencies.ready() && processes.ready() && files.ready() && libraries.ready() &&
           ownEntries.ready() && ancestors.ready();
}

}  // namespace vemo
