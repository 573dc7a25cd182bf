// The report's reads of process, file-system and library records, and its
// two edits of the snapshot: the handle-list repair and the lower-casing of
// paths. Shared by the operations and by the lookups that index them.
#ifndef VEMO_RECORD_ACCESS_H
#define VEMO_RECORD_ACCESS_H

#include "chains.h"
#include "snapshot.h"

namespace vemo {

extern const char SFT_ENTRY[];
extern const char HANDLE_LIST[];
extern const char FILE_PATH[];

typedef ChainWalk<ProcessChain> ProcessWalk;
typedef ChainSearch<ProcessChain> ProcessSearch;
typedef ChainWalk<FileSystemChain> FileSystemWalk;
typedef ChainSearch<FileSystemChain> FileSystemSearch;
typedef ChainSearch<LibraryChain> LibrarySearch;

inline ULONG processUlong(const Snapshot& pSysState, QSADDR pProcess, ULONG offset) {
    return readUlong(pSysState, pProcess, offset, PROCESS_RECORD);
}

inline USHORT processUshort(const Snapshot& pSysState, QSADDR pProcess, ULONG offset) {
    return readUshort(pSysState, pProcess, offset, PROCESS_RECORD);
}

// The keys the lookups find records by.
USHORT processKey(const Snapshot& pSysState, QSADDR pProcess);
USHORT fileKey(const Snapshot& pSysState, QSADDR pFile);
USHORT libraryKey(const Snapshot& pSysState, QSADDR pLib);

// Case rules: only "A" to "Z" have a lower case, under every code page.
inline bool isUpper(UCHAR c) { return c >= 0x41 && c <= 0x5A; }
inline UCHAR fold(UCHAR c) { return isUpper(c) ? UCHAR(c + 0x20) : c; }

// Lower-cases text in place up to its NUL; whether any byte changed.
bool lowercase(UCHAR* text);

// The path of pFile compared with fn ignoring case, read only as far as it
// takes to decide.
bool samePath(const Snapshot& pSysState, QSADDR pFile, const UCHAR* fn);

// Marks pFile as accounted for: its path lower-cased in place.
void markFile(const Snapshot& pSysState, QSADDR pFile);

// Marks every record of the file-system chain from first on whose path
// equals fn ignoring case.
void markEqualPaths(const Snapshot& pSysState, QSADDR first, const UCHAR* fn);

// Where an ancestor's handle list is read. One that the report driver has
// not repaired yet is read where the repair would put it, without storing.
QSADDR ancestorHandleList(const Snapshot& pSysState, QSADDR pProcess);

// Stores the computed handle-list address into a process record that the
// platform left without one; later readers of the record rely on it.
QSADDR repairHandleList(const Snapshot& pSysState, QSADDR pProcess);

}  // namespace vemo

#endif
