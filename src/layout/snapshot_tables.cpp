/*
 * Walks the record chains of a snapshot, checks what they reach and decodes it into
 * SnapshotTables. The passes run in a fixed order: processes, then their handle lists, which need
 * the rows and addresses gathered by the first pass, then files and libraries; the lookup tables
 * are built from finished rows. Rows hold buffer positions instead of snapshot addresses, so the
 * tables are of use only while the buffer exists. A failed check leaves by a thrown SnapshotFault,
 * with the tables partly filled.
 */
#include "snapshot_tables.h"

#include <cstdint>

#include "loop_detector.h"
#include "handle_lists.h"

namespace vemo {

const char POINTER_RECORD[] = "pointer record";
const char PROCESS_RECORD[] = "process record";
const char LIBRARY_RECORD[] = "library record";
const char FILESYS_RECORD[] = "file-system record";
const char SFT_ENTRY[] = "SFT entry";
const char HANDLE_LIST[] = "handle list";
const char FILE_PATH[] = "path of file-system record";

namespace {

const char PROCESS_CHAIN[] = "process chain";
const char FILESYS_CHAIN[] = "file-system chain";
const char LIBRARY_CHAIN[] = "library chain";

// Where a process's handle list lies: at pFSRec, or, where the platform
// left that null, behind the shared-memory entries.
QSADDR handleListAddress(const Snapshot& s, QSADDR pProcess) {
    QSADDR pFSRec = readUlong(s, pProcess, offsetof(qsPrec_t, pFSRec), PROCESS_RECORD);
    if (pFSRec)
        return pFSRec;
    QSADDR pShrMemRec = readUlong(s, pProcess, offsetof(qsPrec_t, pShrMemRec), PROCESS_RECORD);
    if (!pShrMemRec)
        return 0;
    // The 16-bit shared-memory entries come first and the handle list follows them: with
    // pShrMemRec 0x2000 and cShrMem 3 the list starts at 0x2006.
    return pShrMemRec + 2u * readUshort(s, pProcess, offsetof(qsPrec_t, cShrMem), PROCESS_RECORD);
}

void decodeProcesses(const Snapshot& s, QSADDR first, SnapshotTables* tables,
                     std::vector<QSADDR>* listAddresses) {
    LoopDetector loop(first);
    for (QSADDR pProcess = first;;) {
        // This chain ends at a record of another type, not at a null link, so null is a fault
        // here, even for the first record.
        if (!pProcess)
            throw SnapshotFault{FaultKind::Null, PROCESS_RECORD, 0};
        if (readUlong(s, pProcess, offsetof(qsPrec_t, RecType), PROCESS_RECORD) != QS_PROCESS)
            return;
        // The whole record is checked only once its type is known, because the record that ends
        // the chain may be shorter than a process record.
        position(s, pProcess, 0, sizeof(qsPrec_t), PROCESS_RECORD);
        ProcessRow row{};
        row.pid = readUshort(s, pProcess, offsetof(qsPrec_t, pid), PROCESS_RECORD);
        row.ppid = readUshort(s, pProcess, offsetof(qsPrec_t, ppid), PROCESS_RECORD);
        row.cFH = readUshort(s, pProcess, offsetof(qsPrec_t, cFH), PROCESS_RECORD);
        row.hMte = readUshort(s, pProcess, offsetof(qsPrec_t, hMte), PROCESS_RECORD);
        QSADDR list = handleListAddress(s, pProcess);
        row.hasList = list != 0;
        // Pushed for every process, zero included, so that listAddresses[i] belongs to
        // processes[i]; decodeHandleLists indexes both with the same i.
        listAddresses->push_back(list);
        tables->processes.push_back(row);
        pProcess = _psNextProcess(s, pProcess);
        // Without this check, a link back to a passed record would keep adding rows until memory
        // ran out.
        if (loop.revisits(pProcess))
            throw SnapshotFault{FaultKind::Loop, PROCESS_CHAIN, pProcess};
    }
}

// Lists are checked after the chain, each up to its cFH entries or its end
// marker; the first fault in chain order is the one reported.
void decodeHandleLists(const Snapshot& s, const std::vector<QSADDR>& listAddresses,
                       SnapshotTables* tables) {
    std::vector<ListExtent> lists;
    std::vector<ULONG> owners;
    for (ULONG i = 0; i < tables->processes.size(); ++i) {
        ProcessRow& row = tables->processes[i];
        // Skipped rows keep the zero list and listLength they got from ProcessRow{}. An address
        // whose count is zero is therefore not checked at all.
        if (!row.hasList || row.cFH == 0)
            continue;
        // Only the first byte is checked here, since the list may stop at its end marker well
        // before cFH entries. Overruns come back from measureHandleLists as pastEnd.
        row.list = ULONG(position(s, listAddresses[i], 0, 1, HANDLE_LIST));
        lists.push_back(ListExtent{row.list, row.cFH, 0, false});
        // Skipped processes leave lists shorter than the rows, so owners leads back: if only
        // processes 0 and 2 have lists, owners is {0, 2} and lists[1] belongs to process 2.
        owners.push_back(i);
    }
    tables->largestListEntry = measureHandleLists(s.pBuffer, s.extent, &lists);
    for (ULONG k = 0; k < lists.size(); ++k) {
        if (lists[k].pastEnd)
            throw SnapshotFault{FaultKind::PastEnd, HANDLE_LIST, listAddresses[owners[k]]};
        tables->processes[owners[k]].listLength = lists[k].length;
    }
}

void decodeFiles(const Snapshot& s, QSADDR first, SnapshotTables* tables) {
    LoopDetector loop(first);
    for (QSADDR pFile = first; pFile;) {
        // The file chain can end in two ways: at a null link, which stops the loop, or at a record
        // of another type.
        if (readUlong(s, pFile, offsetof(qsFrec_t, RecType), FILESYS_RECORD) != QS_FILESYS)
            return;
        FileRow row{};
        row.record = ULONG(position(s, pFile, 0, offsetof(qsFrec_t, name), FILESYS_RECORD));
        QSADDR pSft = readUlong(s, pFile, offsetof(qsFrec_t, pSft), FILESYS_RECORD);
        row.sft = ULONG(position(s, pSft, 0, offsetof(qsSft_t, attr) + 2, SFT_ENTRY));
        // Called for its check alone, as the path's length varies and the range above stops before
        // name. A row is added only once its path is known to have a NUL inside the extent.
        textAt(s, pFile, offsetof(qsFrec_t, name), FILE_PATH);
        tables->files.push_back(row);
        pFile = readUlong(s, pFile, offsetof(qsFrec_t, pNextRec), FILESYS_RECORD);
        if (pFile && loop.revisits(pFile))
            throw SnapshotFault{FaultKind::Loop, FILESYS_CHAIN, pFile};
    }
}

void decodeLibraries(const Snapshot& s, QSADDR first, SnapshotTables* tables) {
    LoopDetector loop(first);
    for (QSADDR pLib = first; pLib;) {
        position(s, pLib, 0, offsetof(qsLrec_t, hmte) + 2, LIBRARY_RECORD);
        USHORT hmte = readUshort(s, pLib, offsetof(qsLrec_t, hmte), LIBRARY_RECORD);
        // The table grows to the largest handle met: handle 5 in an empty table makes six flags,
        // of which only the last is then set. A repeated handle changes nothing.
        if (hmte >= tables->libraryHandles.size())
            tables->libraryHandles.resize(std::size_t(hmte) + 1, false);
        tables->libraryHandles[hmte] = true;
        pLib = readUlong(s, pLib, offsetof(qsLrec_t, pNextRec), LIBRARY_RECORD);
        if (pLib && loop.revisits(pLib))
            throw SnapshotFault{FaultKind::Loop, LIBRARY_CHAIN, pLib};
    }
}

// The first row of each key, in a table as long as the largest key.
template <typename Rows, typename Key>
std::vector<ULONG> firstByKey(const Rows& rows, Key key) {
    std::vector<ULONG> first;
    // Later rows with a key already seen are passed over. Keys 7, 3, 7 give a table of eight
    // entries with first[7] = 0, first[3] = 1 and NONE elsewhere.
    for (ULONG i = 0; i < rows.size(); ++i) {
        USHORT k = key(rows[i]);
        if (k >= first.size())
            first.resize(std::size_t(k) + 1, NONE);
        if (first[k] == NONE)
            first[k] = i;
    }
    return first;
}

}  // namespace

// Computes the next record's address instead of reading a link: it begins right behind this
// process's array of cTCB thread records. The result is not checked here; that happens when
// decodeProcesses reads the type found there.
QSADDR _psNextProcess(const Snapshot& pSysState, QSADDR Record) {
    QSADDR pThrdRec = readUlong(pSysState, Record, offsetof(qsPrec_t, pThrdRec), PROCESS_RECORD);
    USHORT cTCB = readUshort(pSysState, Record, offsetof(qsPrec_t, cTCB), PROCESS_RECORD);
    return pThrdRec + ULONG(cTCB) * ULONG(sizeof(qsTrec_t));
}

void decodeSnapshot(const Snapshot& pSysState, SnapshotTables* tables) {
    tables->bytes = pSysState.pBuffer;
    tables->extent = pSysState.extent;
    // Rows and flags are appended to or grown, so a reused tables object must be emptied first.
    // The remaining members are assigned whole.
    tables->processes.clear();
    tables->files.clear();
    tables->libraryHandles.clear();

    position(pSysState, pSysState.base, 0, sizeof(qsPtrRec_t), POINTER_RECORD);
    auto pointerField = [&](ULONG offset) {
        return readUlong(pSysState, pSysState.base, offset, POINTER_RECORD);
    };
    std::vector<QSADDR> listAddresses;
    decodeProcesses(pSysState, pointerField(offsetof(qsPtrRec_t, pProcRec)), tables,
                    &listAddresses);
    decodeHandleLists(pSysState, listAddresses, tables);
    decodeFiles(pSysState, pointerField(offsetof(qsPtrRec_t, pFSRec)), tables);
    decodeLibraries(pSysState, pointerField(offsetof(qsPtrRec_t, pLibRec)), tables);
    tables->firstProcessByPid =
        firstByKey(tables->processes, [](const ProcessRow& row) { return row.pid; });
    const UCHAR* bytes = tables->bytes;
    // Reads sfn straight from the buffer, relying on decodeFiles having checked the SFT entry at
    // row.sft.
    tables->firstFileBySfn = firstByKey(tables->files, [bytes](const FileRow& row) {
        return ushortAt(bytes + row.sft + offsetof(qsSft_t, sfn));
    });
}

}  // namespace vemo
