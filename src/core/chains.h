// The snapshot's three chains, as the loop-safe walks of chain_walk.h take
// them, and the names by which faults speak of their records.
#ifndef VEMO_CHAINS_H
#define VEMO_CHAINS_H

#include "chain_walk.h"
#include "snapshot.h"

namespace vemo {

extern const char POINTER_RECORD[];
extern const char PROCESS_RECORD[];
extern const char LIBRARY_RECORD[];
extern const char FILESYS_RECORD[];

QSADDR _psNextProcess(const Snapshot& pSysState, QSADDR Record);

inline ULONG pointerRecordField(const Snapshot& pSysState, ULONG offset) {
    return readUlong(pSysState, pSysState.base, offset, POINTER_RECORD);
}

// Process records, from pProcRec, while their type is 1.
struct ProcessChain {
    static constexpr const char* name = "process chain";
    static QSADDR first(const Snapshot& pSysState) {
        return pointerRecordField(pSysState, offsetof(qsPtrRec_t, pProcRec));
    }
    static bool member(const Snapshot& pSysState, QSADDR record) {
        return readUlong(pSysState, record, offsetof(qsPrec_t, RecType), PROCESS_RECORD) ==
               QS_PROCESS;
    }
    static QSADDR next(const Snapshot& pSysState, QSADDR record) {
        return _psNextProcess(pSysState, record);
    }
};

// File-system records, from pFSRec, while not null and their type is 8.
struct FileSystemChain {
    static constexpr const char* name = "file-system chain";
    static QSADDR first(const Snapshot& pSysState) {
        return pointerRecordField(pSysState, offsetof(qsPtrRec_t, pFSRec));
    }
    static bool member(const Snapshot& pSysState, QSADDR record) {
        return record != 0 &&
               readUlong(pSysState, record, offsetof(qsFrec_t, RecType), FILESYS_RECORD) ==
                   QS_FILESYS;
    }
    static QSADDR next(const Snapshot& pSysState, QSADDR record) {
        return readUlong(pSysState, record, offsetof(qsFrec_t, pNextRec), FILESYS_RECORD);
    }
};

// Library records, from pLibRec, until a null link.
struct LibraryChain {
    static constexpr const char* name = "library chain";
    static QSADDR first(const Snapshot& pSysState) {
        return pointerRecordField(pSysState, offsetof(qsPtrRec_t, pLibRec));
    }
    static bool member(const Snapshot&, QSADDR record) { return record != 0; }
    static QSADDR next(const Snapshot& pSysState, QSADDR record) {
        return readUlong(pSysState, record, offsetof(qsLrec_t, pNextRec), LIBRARY_RECORD);
    }
};

}  // namespace vemo

#endif
