#include "lookups.h"

#include <algorithm>
#include <cstring>

#include "record_access.h"
#include "vemo.h"

namespace vemo {

Dependencies::Dependencies(ULONG extent)
    : words_(std::size_t(extent) / 64 + 1),
      exact_(zeroedTable<std::uint64_t>(words_)),
      folded_(zeroedTable<std::uint64_t>(words_)),
      foldedTail_(std::size_t(extent)) {}

namespace {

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

void Dependencies::foldedToEnd(std::size_t position) {
    foldedTail_ = std::min(foldedTail_, position);
}

bool Dependencies::touched(std::size_t position, std::size_t length, bool caseOnly) const {
    if (anyBit(exact_.get(), position, length))
        return true;
    if (caseOnly)
        return false;
    return position + length > foldedTail_ || anyBit(folded_.get(), position, length);
}

void dependOnProcess(Dependencies& dependencies, const Snapshot& pSysState, QSADDR record) {
    // RecType, pThrdRec, pid; cTCB.
    dependencies.exact(pSysState, record, offsetof(qsPrec_t, RecType), offsetof(qsPrec_t, ppid));
    dependencies.exact(pSysState, record, offsetof(qsPrec_t, cTCB), 2);
}

void dependOnFile(Dependencies& dependencies, const Snapshot& pSysState, QSADDR record) {
    // RecType, pNextRec; pSft and the number it leads to.
    dependencies.exact(pSysState, record, offsetof(qsFrec_t, RecType), offsetof(qsFrec_t, ctSft));
    dependencies.exact(pSysState, record, offsetof(qsFrec_t, pSft), 4);
    QSADDR pSft = readUlong(pSysState, record, offsetof(qsFrec_t, pSft), FILESYS_RECORD);
    dependencies.exact(pSysState, pSft, offsetof(qsSft_t, sfn), 2);
}

void dependOnLibrary(Dependencies& dependencies, const Snapshot& pSysState, QSADDR record) {
    // pNextRec, hmte.
    dependencies.exact(pSysState, record, offsetof(qsLrec_t, pNextRec), offsetof(qsLrec_t, fFlat));
}

void NumberSet::clear() {
    if (++generation_ == 0) {
        std::fill(stamps_.get(), stamps_.get() + 0x10000, 0);
        generation_ = 1;
    }
}

bool ListPrefix::holds(const Snapshot& pSysState, USHORT fh, QSADDR usl, LONG ct) {
    if (usl != list_ || ct < known_) {
        list_ = usl;
        known_ = 0;
        ended_ = false;
        entries_.clear();
    }
    for (; known_ < ct && !ended_; ++known_) {
        USHORT entry = readListEntry(pSysState, usl, ULONG(known_), HANDLE_LIST);
        dependencies_.exact(pSysState, usl, ULONG(known_) * 2, 2);
        if (entry == 0 || entry == 0xFFFF)
            ended_ = true;
        else
            entries_.add(entry);
    }
    return entries_.holds(fh);
}

bool AncestorNumbers::hold(const Snapshot& pSysState, ULONG pid, USHORT fh) {
    if (!started_ || pid != pid_) {
        started_ = true;
        pid_ = pid;
        step_ = Step::FindFirst;
        held_.clear();
    }
    if (held_.holds(fh))
        return true;
    for (;;) {
        switch (step_) {
        case Step::Done:
            return false;
        case Step::FindFirst:
            if (QSADDR first = findpid(pSysState, pid_)) {
                loop_.emplace(first);
                enter(pSysState, first);
            } else {
                step_ = Step::Done;
            }
            break;
        case Step::Scan: {
            if (index_ >= count_) {
                step_ = Step::Next;
                break;
            }
            USHORT entry = readListEntry(pSysState, list_, index_, HANDLE_LIST);
            dependencies_.exact(pSysState, list_, index_ * 2, 2);
            if (entry == 0 || entry == 0xFFFF) {
                step_ = Step::Next;
                break;
            }
            ++index_;
            held_.add(entry);
            if (entry == fh)
                return true;
            break;
        }
        case Step::Next: {
            USHORT ppid = processUshort(pSysState, ancestor_, offsetof(qsPrec_t, ppid));
            dependencies_.exact(pSysState, ancestor_, offsetof(qsPrec_t, ppid), 2);
            QSADDR next = findpid(pSysState, ppid);
            // A loop of parent links that holds the number nowhere leaves
            // it new.
            if (!next || loop_->revisits(next))
                step_ = Step::Done;
            else
                enter(pSysState, next);
            break;
        }
        }
    }
}

void AncestorNumbers::enter(const Snapshot& pSysState, QSADDR ancestor) {
    ancestor_ = ancestor;
    count_ = processUshort(pSysState, ancestor, offsetof(qsPrec_t, cFH));
    dependencies_.exact(pSysState, ancestor, offsetof(qsPrec_t, cFH), 2);
    list_ = 0;
    if (count_) {
        list_ = ancestorHandleList(pSysState, ancestor);
        // A null pFSRec changes only by the repair of this very record,
        // which stores where the list was read already.
        if (processUlong(pSysState, ancestor, offsetof(qsPrec_t, pFSRec))) {
            dependencies_.exact(pSysState, ancestor, offsetof(qsPrec_t, pFSRec), 4);
        } else {
            dependencies_.exact(pSysState, ancestor, offsetof(qsPrec_t, pShrMemRec), 4);
            dependencies_.exact(pSysState, ancestor, offsetof(qsPrec_t, cShrMem), 2);
        }
    }
    if (!list_)
        count_ = 0;
    index_ = 0;
    step_ = Step::Scan;
}

namespace {

std::string folded(const UCHAR* text, std::size_t length) {
    std::string key(reinterpret_cast<const char*>(text), length);
    for (char& c : key)
        c = char(fold(UCHAR(c)));
    return key;
}

}  // namespace

void PathIndex::mark(const Snapshot& pSysState, const UCHAR* fn) {
    if (!built_) {
        build(pSysState, fn);
        built_ = true;
    } else {
        for (QSADDR pFile : unterminated_)
            samePath(pSysState, pFile, fn);
    }
    auto same = byPath_.find(folded(fn, std::strlen(reinterpret_cast<const char*>(fn))));
    if (same == byPath_.end())
        return;
    for (QSADDR pFile : same->second) {
        markFile(pSysState, pFile);
        if (!pSysState.pLookups) {
            // The mark changed what the index was built from: the rest of
            // the chain is walked as it now stands.
            QSADDR next = FileSystemChain::next(pSysState, pFile);
            for (FileSystemSearch search(pSysState, next); !search.atEnd(); search.advance()) {
                if (samePath(pSysState, search.record(), fn))
                    markFile(pSysState, search.record());
            }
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
            dependencies_.foldedToEnd(std::size_t(name - pSysState.pBuffer));
            samePath(pSysState, pFile, fn);
            continue;
        }
        std::size_t length = std::size_t(static_cast<const UCHAR*>(nul) - name);
        dependencies_.folded(pSysState, pFile, offsetof(qsFrec_t, name), ULONG(length + 1));
        byPath_[folded(name, length)].push_back(pFile);
    }
}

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
