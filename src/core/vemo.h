// The report: which process has which system file open.
#ifndef VEMO_VEMO_H
#define VEMO_VEMO_H

#include <cstdio>
#include <string>

#include "DosQProc.h"
#include "platform.h"
#include "snapshot.h"
#include "snapshot_request.h"

namespace vemo {

// Takes one snapshot through platform and writes the report to out; errors
// go to err as one line that begins with program. Returns the exit status:
// 0, or 1 on failure.
// Unless indexed is false, the lookups keep indexes as they walk; without,
// every lookup walks its chain from the start, a reference for tests.
int vemo(Platform& platform, std::FILE* out, std::FILE* err, const char* program = "vemo",
         bool indexed = true);

// The process record behind Record in the process chain.
QSADDR _psNextProcess(const Snapshot& pSysState, QSADDR Record);

// First process record in chain order with this identifier, or 0.
QSADDR findpid(const Snapshot& pSysState, PID pid);

// 1 when fh is among the first ct entries of the handle list usl before
// its end marker, else 0.
LONG duplicate(const Snapshot& pSysState, USHORT fh, QSADDR usl, LONG ct);

// 1 when fh is new for the process whose parent is pid and whose handle
// list usl holds it at index ct: no earlier entry and no ancestor holds it.
LONG isnfh(const Snapshot& pSysState, ULONG pid, USHORT fh, QSADDR usl, LONG ct);

// First file-system record whose first SFT entry carries hSysFile, or 0.
QSADDR ofh(const Snapshot& pSysState, USHORT hSysFile);

// Lower-cases every file-system record whose path equals fn, ignoring case.
void named_ofh(const Snapshot& pSysState, const UCHAR* fn);

// First library record with module handle hMte, or 0.
QSADDR mte(const Snapshot& pSysState, USHORT hMte);

// Writes the file line of pFile with prefix s; the result of the write.
LONG printfilerec(const Snapshot& pSysState, std::FILE* fp, const char* s,
                  QSADDR pFile);

// The unattributed-file listing (every file-system record when bAll is set).
void lsfn(const Snapshot& pSysState, std::FILE* out, LONG bAll);

}  // namespace vemo

#endif
