// The snapshot checked whole and decoded once into plain tables, which the
// report then loops over. Nothing here writes into the snapshot.
#ifndef VEMO_SNAPSHOT_TABLES_H
#define VEMO_SNAPSHOT_TABLES_H

#include <deque>
#include <vector>

#include "DosQProc.h"
#include "snapshot.h"
#include "snapshot_model.h"

namespace vemo {

struct ProcessRow {
    USHORT pid;
    USHORT ppid;
    USHORT cFH;
    USHORT hMte;
    ULONG list;         // buffer position of the handle list
    USHORT listLength;  // entries before the end marker, at most cFH
    bool hasList;       // false: the process gets the null marker
};

struct FileRow {
    ULONG record;  // buffer position of the file-system record
    ULONG sft;     // buffer position of its first SFT entry
};

struct SnapshotTables {
    const UCHAR* bytes = nullptr;  // the snapshot's buffer
    ULONG extent = 0;              // bytes that hold the snapshot
    // Chain order. Deques: a large snapshot's tables grow without copying.
    std::deque<ProcessRow> processes;
    std::deque<FileRow> files;
    // By 16-bit key: the first row in chain order, or NONE; as long as the
    // largest key, so that a small snapshot has small tables.
    std::vector<ULONG> firstProcessByPid;
    std::vector<ULONG> firstFileBySfn;
    // Module handles the library chain holds.
    std::vector<bool> libraryHandles;
    // No entry of a handle list is larger.
    USHORT largestListEntry = 0;
};

// Names by which faults speak of what they found.
extern const char POINTER_RECORD[];
extern const char PROCESS_RECORD[];
extern const char LIBRARY_RECORD[];
extern const char FILESYS_RECORD[];
extern const char SFT_ENTRY[];
extern const char HANDLE_LIST[];
extern const char FILE_PATH[];

// The process record behind Record in the process chain.
QSADDR _psNextProcess(const Snapshot& pSysState, QSADDR Record);

// Checks every part of the snapshot that the chains reach and decodes it.
// Throws SnapshotFault for the first fault, in this order: the pointer
// record, the process chain, the handle lists in chain order, the
// file-system chain, the library chain.
void decodeSnapshot(const Snapshot& pSysState, SnapshotTables* tables);

// First process row with this identifier, or NONE.
inline ULONG findpid(const SnapshotTables& tables, PID pid) {
    return pid < tables.firstProcessByPid.size() ? tables.firstProcessByPid[pid] : NONE;
}

// First file-system row whose first SFT entry carries hSysFile, or NONE.
inline ULONG ofh(const SnapshotTables& tables, USHORT hSysFile) {
    return hSysFile < tables.firstFileBySfn.size() ? tables.firstFileBySfn[hSysFile] : NONE;
}

// Whether the library chain holds module handle hMte.
inline bool mte(const SnapshotTables& tables, USHORT hMte) {
    return hMte < tables.libraryHandles.size() && tables.libraryHandles[hMte];
}

}  // namespace vemo

#endif
