/*
 * Reads the keys and paths that searches compare, and makes the report's two edits in the
 * snapshot. Both edits pass through one bookkeeping step, after the bytes are written and only if
 * something really changed. Repeating an edit therefore costs no lookups: a path already in lower
 * case and a handle list already stored are left as they are.
 */
#include "record_access.h"

#include <cstring>

#include "lookups.h"

namespace vemo {

const char SFT_ENTRY[] = "SFT entry";
const char HANDLE_LIST[] = "handle list";
const char FILE_PATH[] = "path of file-system record";

namespace {

// Every edit is counted, so walks that rely on what they read ahead can
// tell; lookups whose answers came from the edited bytes are dropped.
void noteEdit(const Snapshot& pSysState, QSADDR address, ULONG offset, ULONG length,
              bool caseOnly) {
    ++pSysState.edits;
    // The edited place is worked out only while lookups exist. A case-only edit spares answers
    // that came from comparing paths without regard to case.
    if (pSysState.pLookups &&
        pSysState.pLookups->stale(position(pSysState, address, offset, length, "edit"), length,
                                  caseOnly))
        pSysState.pLookups = nullptr;
}

}  // namespace

USHORT processKey(const Snapshot& pSysState, QSADDR pProcess) {
    return processUshort(pSysState, pProcess, offsetof(qsPrec_t, pid));
}

USHORT fileKey(const Snapshot& pSysState, QSADDR pFile) {
    // The number is not in the file record itself but in the entry it points to, so a key depends
    // on bytes in two places.
    QSADDR pSft = readUlong(pSysState, pFile, offsetof(qsFrec_t, pSft), FILESYS_RECORD);
    return readUshort(pSysState, pSft, offsetof(qsSft_t, sfn), SFT_ENTRY);
}

USHORT libraryKey(const Snapshot& pSysState, QSADDR pLib) {
    return readUshort(pSysState, pLib, offsetof(qsLrec_t, hmte), LIBRARY_RECORD);
}

bool samePath(const Snapshot& pSysState, QSADDR pFile, const UCHAR* fn) {
    std::size_t available = 0;
    const UCHAR* name = bytesAt(pSysState, pFile, offsetof(qsFrec_t, name),
                                &available, FILE_PATH);
    for (std::size_t i = 0;; ++i) {
        // Checked before the byte is read. A path without a NUL is a fault only if fn agrees with
        // it up to the last available byte; an earlier difference simply returns false.
        if (i == available)
            throw SnapshotFault{FaultKind::NoNul, FILE_PATH, pFile};
        if (fold(name[i]) != fold(fn[i]))
            return false;
        if (name[i] == 0)
            return true;
    }
}

bool lowercase(UCHAR* text) {
    bool changed = false;
    for (; *text; ++text) {
        // Must test the byte before the next statement overwrites it.
        changed = changed || isUpper(*text);
        *text = fold(*text);
    }
    return changed;
}

void markFile(const Snapshot& pSysState, QSADDR pFile) {
    UCHAR* name = textAt(pSysState, pFile, offsetof(qsFrec_t, name), FILE_PATH);
    // Folding changes neither the length nor the NUL, so measuring the text afterwards still
    // covers the whole edited path.
    if (lowercase(name))
        noteEdit(pSysState, pFile, offsetof(qsFrec_t, name),
                 ULONG(std::strlen(reinterpret_cast<const char*>(name))), true);
}

void markEqualPaths(const Snapshot& pSysState, QSADDR first, const UCHAR* fn) {
    // Marking twice is harmless, so a search serves.
    for (FileSystemSearch search(pSysState, first); !search.atEnd(); search.advance()) {
        if (samePath(pSysState, search.record(), fn))
            markFile(pSysState, search.record());
    }
}

QSADDR ancestorHandleList(const Snapshot& pSysState, QSADDR pProcess) {
    QSADDR pFSRec = processUlong(pSysState, pProcess, offsetof(qsPrec_t, pFSRec));
    if (pFSRec)
        return pFSRec;
    QSADDR pShrMemRec = processUlong(pSysState, pProcess, offsetof(qsPrec_t, pShrMemRec));
    if (!pShrMemRec)
        return 0;
    // Without a stored address, the list begins right after the 16-bit shared-memory entries:
    // three entries at 0x1000 put it at 0x1006.
    return pShrMemRec + 2u * processUshort(pSysState, pProcess, offsetof(qsPrec_t, cShrMem));
}

QSADDR repairHandleList(const Snapshot& pSysState, QSADDR pProcess) {
    QSADDR pFSRec = ancestorHandleList(pSysState, pProcess);
    // The second read tells a stored address from a computed one; only a computed, nonzero one is
    // written back.
    if (pFSRec && !processUlong(pSysState, pProcess, offsetof(qsPrec_t, pFSRec))) {
        writeUlong(pSysState, pProcess, offsetof(qsPrec_t, pFSRec), pFSRec, PROCESS_RECORD);
        noteEdit(pSysState, pProcess, offsetof(qsPrec_t, pFSRec), 4, false);
    }
    return pFSRec;
}

}  // namespace vemo
