/*
 * Takes one snapshot and prints two tables from it: the processes, each followed by the files that
 * are new to it, then the files whose paths still start with an upper-case letter. The halves are
 * linked through the snapshot's own bytes: naming a process and listing its files lower-case the
 * matching paths, so lsfn must run after the process walk. Lookups step along a chain with
 * ChainSearch, while the two printing passes use ChainWalk, which copes with edits made under it.
 * A SnapshotFault thrown on the way ends the report, and literalReport turns it into a line on err
 * and status 1.
 */
#include "literal_report.h"

#include <cinttypes>
#include <cstring>
#include <string>

#include "loop_detector.h"
#include "snapshot_request.h"
#include "snapshot_tables.h"

namespace reference {

using vemo::FaultKind;
using vemo::LoopDetector;
using vemo::qsFrec_t;
using vemo::qsLrec_t;
using vemo::qsPrec_t;
using vemo::qsPtrRec_t;
using vemo::qsSft_t;
using vemo::readUchar;
using vemo::readUlong;
using vemo::readUshort;
using vemo::SnapshotFault;

namespace {

const char* const PROCESS_RECORD = vemo::PROCESS_RECORD;
const char* const FILESYS_RECORD = vemo::FILESYS_RECORD;
const char* const LIBRARY_RECORD = vemo::LIBRARY_RECORD;
const char* const SFT_ENTRY = vemo::SFT_ENTRY;
const char* const HANDLE_LIST = vemo::HANDLE_LIST;
const char* const FILE_PATH = vemo::FILE_PATH;

// Plain ASCII ranges, independent of the locale: 0x41 folds to 0x61, and bytes above 0x5A,
// accented letters included, pass unchanged.
bool isUpper(UCHAR c) { return c >= 0x41 && c <= 0x5A; }
UCHAR fold(UCHAR c) { return isUpper(c) ? UCHAR(c + 0x20) : c; }

ULONG pointerField(const EditedSnapshot& s, ULONG offset) {
    return readUlong(s, s.base, offset, vemo::POINTER_RECORD);
}

// Each chain type gives the two walk templates the same four static members: name for the fault,
// first, member and next. This chain ends at the first record of another type, not at a null
// address, so the record that ends it is read too.
struct ProcessChain {
    static constexpr const char* name = "process chain";
    static QSADDR first(const EditedSnapshot& s) {
        return pointerField(s, offsetof(qsPtrRec_t, pProcRec));
    }
    static bool member(const EditedSnapshot& s, QSADDR record) {
        return readUlong(s, record, offsetof(qsPrec_t, RecType), PROCESS_RECORD) ==
               vemo::QS_PROCESS;
    }
    static QSADDR next(const EditedSnapshot& s, QSADDR record) {
        return vemo::_psNextProcess(s, record);
    }
};

struct FileSystemChain {
    static constexpr const char* name = "file-system chain";
    static QSADDR first(const EditedSnapshot& s) {
        return pointerField(s, offsetof(qsPtrRec_t, pFSRec));
    }
    static bool member(const EditedSnapshot& s, QSADDR record) {
        // The null test comes first so that address 0 ends the chain without being read as a
        // record.
        return record != 0 &&
               readUlong(s, record, offsetof(qsFrec_t, RecType), FILESYS_RECORD) ==
                   vemo::QS_FILESYS;
    }
    static QSADDR next(const EditedSnapshot& s, QSADDR record) {
        return readUlong(s, record, offsetof(qsFrec_t, pNextRec), FILESYS_RECORD);
    }
};

struct LibraryChain {
    static constexpr const char* name = "library chain";
    static QSADDR first(const EditedSnapshot& s) {
        return pointerField(s, offsetof(qsPtrRec_t, pLibRec));
    }
    // Only a null link ends this chain; the record's type is not looked at.
    static bool member(const EditedSnapshot&, QSADDR record) { return record != 0; }
    static QSADDR next(const EditedSnapshot& s, QSADDR record) {
        return readUlong(s, record, offsetof(qsLrec_t, pNextRec), LIBRARY_RECORD);
    }
};

// A search may pass records of a loop more than once before it notices.
template <typename Chain>
class ChainSearch {
public:
    ChainSearch(const EditedSnapshot& s, QSADDR first) : s_(s), record_(first), loop_(first) {}
    bool atEnd() const { return !Chain::member(s_, record_); }
    QSADDR record() const { return record_; }
    // The step is checked before the caller sees the new record, so a search for a key that is
    // nowhere on a looping chain ends in a fault instead of running on.
    void advance() {
        record_ = Chain::next(s_, record_);
        if (loop_.revisits(record_))
            throw SnapshotFault{FaultKind::Loop, Chain::name, record_};
    }

private:
    const EditedSnapshot& s_;
    QSADDR record_;
    LoopDetector loop_;
};

// A walk that prints every record it visits: a cursor ahead at twice the
// pace (Floyd's method) stops it before it comes back to a record. After
// an edit the cursor ahead starts again from the walk's record, so a walk
// whose own edits change its chain still ends.
template <typename Chain>
class ChainWalk {
public:
    ChainWalk(const EditedSnapshot& s, QSADDR first)
        : s_(s), record_(first), ahead_(first), edits_(s.edits) {}
    bool atEnd() const { return !Chain::member(s_, record_); }
    QSADDR record() const { return record_; }
    // With links A to B to C and back to B, the walk visits A, moves to B while the cursor ahead
    // reaches C, then moves to C just as the cursor, going by way of B, lands on C again. The
    // fault is thrown there, after A and B were visited once.
    void advance() {
        record_ = Chain::next(s_, record_);
        // Both cursors now stand on the same record, so this step must return without comparing
        // them or it would report a loop at once. The stopped flag is cleared because the edit may
        // have changed where the chain leads.
        if (s_.edits != edits_) {
            edits_ = s_.edits;
            ahead_ = record_;
            aheadStopped_ = false;
            return;
        }
        if (!aheadStopped_) {
            stepAhead();
            stepAhead();
            // At a normal end both cursors can hold the same address: after a single record A
            // followed by 0, both are 0. The stopped flag keeps that from passing for a loop.
            if (!aheadStopped_ && ahead_ == record_)
                throw SnapshotFault{FaultKind::Loop, Chain::name, record_};
        }
    }

private:
    void stepAhead() {
        if (aheadStopped_)
            return;
        try {
            if (!Chain::member(s_, ahead_))
                aheadStopped_ = true;
            else
                ahead_ = Chain::next(s_, ahead_);
        } catch (const SnapshotFault&) {
            // A fault met ahead is not reported yet. The walk goes on through the records before
            // it and meets the bad one itself when it gets there.
            aheadStopped_ = true;
        }
    }

    const EditedSnapshot& s_;
    QSADDR record_;
    QSADDR ahead_;
    std::uint64_t edits_;
    bool aheadStopped_ = false;
};

ULONG processUlong(const EditedSnapshot& s, QSADDR pProcess, ULONG offset) {
    return readUlong(s, pProcess, offset, PROCESS_RECORD);
}
USHORT processUshort(const EditedSnapshot& s, QSADDR pProcess, ULONG offset) {
    return readUshort(s, pProcess, offset, PROCESS_RECORD);
}

USHORT listEntry(const EditedSnapshot& s, QSADDR list, ULONG index) {
    return vemo::readListEntry(s, list, index, HANDLE_LIST);
}

// Counts one edit per letter changed: \OS2\CMD.EXE adds 8 the first time and 0 the second, so a
// path already lowered does not restart ChainWalk's cursor.
void lowercaseInPlace(const EditedSnapshot& s, QSADDR pFile) {
    UCHAR* name = vemo::textAt(s, pFile, offsetof(qsFrec_t, name), FILE_PATH);
    for (; *name; ++name) {
        if (isUpper(*name)) {
            *name = fold(*name);
            ++s.edits;
        }
    }
}

// Compares without regard to case, the closing zero included, so a path that is merely a prefix of
// the other does not match. The bound is tested before each byte is read, and a difference found
// earlier returns false without a fault. fn must end in a zero.
bool samePath(const EditedSnapshot& s, QSADDR pFile, const UCHAR* fn) {
    std::size_t available = 0;
    const UCHAR* name = vemo::bytesAt(s, pFile, offsetof(qsFrec_t, name), &available, FILE_PATH);
    for (std::size_t i = 0;; ++i) {
        if (i == available)
            throw SnapshotFault{FaultKind::NoNul, FILE_PATH, pFile};
        if (fold(name[i]) != fold(fn[i]))
            return false;
        if (name[i] == 0)
            return true;
    }
}

// Where the repair puts a list that the platform left without pFSRec.
QSADDR handleList(const EditedSnapshot& s, QSADDR pProcess) {
    QSADDR pFSRec = processUlong(s, pProcess, offsetof(qsPrec_t, pFSRec));
    if (pFSRec)
        return pFSRec;
    QSADDR pShrMemRec = processUlong(s, pProcess, offsetof(qsPrec_t, pShrMemRec));
    if (!pShrMemRec)
        return 0;
    // The handle list is taken to follow the two-byte shared-memory entries directly: pShrMemRec
    // 0x1000 with cShrMem 3 gives 0x1006.
    return pShrMemRec + 2u * processUshort(s, pProcess, offsetof(qsPrec_t, cShrMem));
}

QSADDR repairHandleList(const EditedSnapshot& s, QSADDR pProcess) {
    QSADDR pFSRec = handleList(s, pProcess);
    // Writes only when an address was worked out and the field is still zero, so a second call
    // changes nothing. The bytes go in low first, 0x00012345 as 45 23 01 00, and count as one edit
    // for the walk in progress.
    if (pFSRec && !processUlong(s, pProcess, offsetof(qsPrec_t, pFSRec))) {
        UCHAR* p = s.pBuffer +
                   vemo::position(s, pProcess, offsetof(qsPrec_t, pFSRec), 4, PROCESS_RECORD);
        for (int k = 0; k < 4; ++k)
            p[k] = UCHAR(pFSRec >> (8 * k));
        ++s.edits;
    }
    return pFSRec;
}

void nameProcess(vemo::Os2KernelServices& platform, const EditedSnapshot& s, QSADDR pProcess,
                 UCHAR* pszNameBuf, UCHAR* pszBuffer) {
    USHORT hMte = processUshort(s, pProcess, offsetof(qsPrec_t, hMte));
    // The buffers are reused from process to process, so the result is emptied first; the early
    // returns below then leave a blank name, not the previous one.
    pszBuffer[0] = 0;
    APIRET apiReturnCode = platform.queryModuleName(hMte, 1024, pszNameBuf);
    // A handle the platform rejects but the library chain lists gets a fixed name; one found in
    // neither place stays blank.
    if (apiReturnCode == vemo::ERROR_INVALID_HANDLE) {
        if (mte(s, hMte))
            std::strcpy(reinterpret_cast<char*>(pszBuffer), "winos2");
        return;
    }
    if (apiReturnCode != vemo::NO_ERROR)
        return;
    pszNameBuf[1023] = 0;
    // Needs the full path, so it comes before the extension is cut off. Lowering the program's own
    // file here keeps it out of lsfn's list.
    named_ofh(s, pszNameBuf);
    // The base name first, then its extension: a leading dot stays.
    char* text = reinterpret_cast<char*>(pszNameBuf);
    char* base = std::strrchr(text, '\\');
    base = base ? base + 1 : text;
    // Searching from the base name leaves dots in directories alone: \A.B\RUN gives run, and
    // C:\OS2\CMD.EXE gives cmd.
    char* dot = std::strrchr(base, '.');
    if (dot && dot != base)
        *dot = 0;
    for (char* c = base; *c; ++c)
        *c = char(fold(UCHAR(*c)));
    std::strcpy(reinterpret_cast<char*>(pszBuffer), base);
}

void listProcess(vemo::Os2KernelServices& platform, const EditedSnapshot& s, QSADDR pProcess,
                 std::FILE* out, UCHAR* pszNameBuf, UCHAR* pszBuffer) {
    nameProcess(platform, s, pProcess, pszNameBuf, pszBuffer);
    USHORT pid = processUshort(s, pProcess, offsetof(qsPrec_t, pid));
    USHORT ppid = processUshort(s, pProcess, offsetof(qsPrec_t, ppid));
    USHORT cFH = processUshort(s, pProcess, offsetof(qsPrec_t, cFH));
    // Prints the count as the record holds it. Fewer file lines may follow, since the loop below
    // can stop early and skips entries.
    std::fprintf(out, "%d\t%d\t#%d\t%s\n", int(pid), int(ppid), int(cFH),
                 reinterpret_cast<const char*>(pszBuffer));
    QSADDR pFSRec = repairHandleList(s, pProcess);
    if (!pFSRec) {
        std::fputs("\t??? null ???\n", out);
        return;
    }
    for (LONG file = 0; file < LONG(cFH); ++file) {
        USHORT entry = listEntry(s, pFSRec, ULONG(file));
        if (entry == 0 || entry == 0xFFFF)
            break;
        // Passing file as the count limits the check to earlier entries of this list: in 5, 7, 5
        // the third entry finds the first and is skipped. The search up the ancestors starts at
        // ppid.
        if (!isnfh(s, ppid, entry, pFSRec, file))
            continue;
        QSADDR pFile = ofh(s, entry);
        if (!pFile)
            continue;
        // Lowered before printing, so the line shows the lower-case path and lsfn later passes the
        // file over.
        lowercaseInPlace(s, pFile);
        printfilerec(s, out, "\t", pFile);
    }
}

}  // namespace

QSADDR findpid(const EditedSnapshot& pSysState, PID pid) {
    for (ChainSearch<ProcessChain> search(pSysState, ProcessChain::first(pSysState));
         !search.atEnd(); search.advance()) {
        if (processUshort(pSysState, search.record(), offsetof(qsPrec_t, pid)) == pid)
            return search.record();
    }
    return 0;
}

// Looks at no more than the first ct entries, and stops sooner at 0 or 0xFFFF, the values that end
// a list. With ct 0 nothing is read and the answer is 0.
LONG duplicate(const EditedSnapshot& pSysState, USHORT fh, QSADDR usl, LONG ct) {
    for (LONG i = 0; i < ct; ++i) {
        USHORT entry = listEntry(pSysState, usl, ULONG(i));
        if (entry == 0 || entry == 0xFFFF)
            break;
        if (entry == fh)
            return 1;
    }
    return 0;
}

// Returns 1 if fh is in neither the first ct entries of usl nor the list of pid or of an ancestor
// reached through ppid. A parent number that matches no process ends the climb.
LONG isnfh(const EditedSnapshot& pSysState, ULONG pid, USHORT fh, QSADDR usl, LONG ct) {
    if (duplicate(pSysState, fh, usl, ct))
        return 0;
    QSADDR pProcess = findpid(pSysState, pid);
    // A loop of parent links that holds the number nowhere leaves it new.
    LoopDetector loop(pProcess);
    while (pProcess) {
        USHORT cFH = processUshort(pSysState, pProcess, offsetof(qsPrec_t, cFH));
        if (cFH != 0) {
            // Uses handleList, not the repairing version: an ancestor may come later in the
            // process chain and still lack its pointer, and a lookup should not edit the snapshot.
            QSADDR list = handleList(pSysState, pProcess);
            if (list && duplicate(pSysState, fh, list, LONG(cFH)))
                return 0;
        }
        pid = processUshort(pSysState, pProcess, offsetof(qsPrec_t, ppid));
        pProcess = findpid(pSysState, pid);
        // Unlike a loop in a chain, a loop of parents is an ordinary end here and raises no fault.
        if (pProcess && loop.revisits(pProcess))
            break;
    }
    return 1;
}

// A file record does not hold the number itself; it is read from the SFT entry the record points
// to. The first match wins, and 0 means none.
QSADDR ofh(const EditedSnapshot& pSysState, USHORT hSysFile) {
    for (ChainSearch<FileSystemChain> search(pSysState, FileSystemChain::first(pSysState));
         !search.atEnd(); search.advance()) {
        QSADDR pSft = readUlong(pSysState, search.record(), offsetof(qsFrec_t, pSft),
                                FILESYS_RECORD);
        if (readUshort(pSysState, pSft, offsetof(qsSft_t, sfn), SFT_ENTRY) == hSysFile)
            return search.record();
    }
    return 0;
}

void named_ofh(const EditedSnapshot& pSysState, const UCHAR* fn) {
    for (ChainSearch<FileSystemChain> search(pSysState, FileSystemChain::first(pSysState));
         !search.atEnd(); search.advance()) {
        // Goes on after a match, so all records with this path are lowered, not just the first.
        if (samePath(pSysState, search.record(), fn))
            lowercaseInPlace(pSysState, search.record());
    }
}

QSADDR mte(const EditedSnapshot& pSysState, USHORT hMte) {
    for (ChainSearch<LibraryChain> search(pSysState, LibraryChain::first(pSysState));
         !search.atEnd(); search.advance()) {
        if (readUshort(pSysState, search.record(), offsetof(qsLrec_t, hmte), LIBRARY_RECORD) ==
            hMte)
            return search.record();
    }
    return 0;
}

LONG printfilerec(const EditedSnapshot& pSysState, std::FILE* fp, const char* s, QSADDR pFile) {
    QSADDR pSft = readUlong(pSysState, pFile, offsetof(qsFrec_t, pSft), FILESYS_RECORD);
    USHORT sfn = readUshort(pSysState, pSft, offsetof(qsSft_t, sfn), SFT_ENTRY);
    ULONG size = readUlong(pSysState, pSft, offsetof(qsSft_t, size), SFT_ENTRY);
    ULONG attrib = readUshort(pSysState, pSft, offsetof(qsSft_t, attr), SFT_ENTRY);
    USHORT mode = readUshort(pSysState, pSft, offsetof(qsSft_t, mode), SFT_ENTRY);
    const UCHAR* name = vemo::textAt(pSysState, pFile, offsetof(qsFrec_t, name), FILE_PATH);
    // Attribute bits print in fixed places, with a dash for a clear bit: 0x21 gives a----r. The
    // result is fprintf's own, negative if the write failed.
    return std::fprintf(fp, "%s%u\t%8" PRIu32 " %c%c%c%c%c%c 0x%04x %s\n", s, unsigned(sfn), size,
                        attrib & 0x20 ? 'a' : '-', attrib & 0x10 ? 'd' : '-',
                        attrib & 0x08 ? 'l' : '-', attrib & 0x04 ? 's' : '-',
                        attrib & 0x02 ? 'h' : '-', attrib & 0x01 ? 'r' : '-', unsigned(mode),
                        reinterpret_cast<const char*>(name));
}

void lsfn(const EditedSnapshot& pSysState, std::FILE* out, LONG bAll) {
    std::fputs("SFN\t  SIZE   ATTRIB PATH\n", out);
    for (ChainWalk<FileSystemChain> walk(pSysState, FileSystemChain::first(pSysState));
         !walk.atEnd(); walk.advance()) {
        QSADDR pFile = walk.record();
        LONG bShow = bAll;
        if (!bShow) {
            UCHAR first = readUchar(pSysState, pFile, offsetof(qsFrec_t, name), FILE_PATH);
            // A leading backslash is stepped over, so \OS2\X is judged by its O. An upper-case
            // letter here means that no process listing or program name has lowered the path.
            if (first == '\\')
                first = readUchar(pSysState, pFile, offsetof(qsFrec_t, name) + 1, FILE_PATH);
            bShow = isUpper(first);
        }
        if (bShow)
            printfilerec(pSysState, out, "", pFile);
    }
}

int literalReport(vemo::Os2KernelServices& platform, std::FILE* out, std::FILE* err) {
    vemo::SnapshotBuffer buffer;
    std::string error;
    if (!vemo::takeSnapshot(platform, &buffer, &error)) {
        std::fprintf(err, "vemo: %s\n", error.c_str());
        return 1;
    }
    // s refers to the bytes owned by buffer, so buffer must outlive it. The edits go into that
    // block.
    EditedSnapshot s(vemo::Snapshot{buffer.block.get(), buffer.place.base, buffer.place.extent});
    UCHAR pszNameBuf[1024] = {0};
    UCHAR pszBuffer[1024] = {0};
    try {
        std::fputs("PID\tPPID\t#OPEN\tPROCESS\n", out);
        for (ChainWalk<ProcessChain> walk(s, ProcessChain::first(s)); !walk.atEnd();
             walk.advance())
            listProcess(platform, s, walk.record(), out, pszNameBuf, pszBuffer);
        std::fputs("\n\n", out);
        lsfn(s, out, 0);
    } catch (const SnapshotFault& fault) {
        // Lines already written to out stay there; the fault cuts the report short at the point it
        // reached.
        std::fprintf(err, "vemo: %s\n", vemo::describe(fault).c_str());
        return 1;
    }
    return 0;
}

}  // namespace reference
