// The report as the plain walks along the snapshot's chains make it: every
// lookup walks its chain from the start, and the report edits a copy of the
// snapshot in place (the handle-list repair, the lower-casing of accounted
// paths). Slow on purpose; the product's tables and indexes are compared
// with it.
#ifndef VEMO_TEST_LITERAL_REPORT_H
#define VEMO_TEST_LITERAL_REPORT_H

#include <cstdint>
#include <cstdio>

#include "os2_kernel_services.h"
#include "snapshot.h"

namespace reference {

using vemo::APIRET;
using vemo::LONG;
using vemo::PID;
using vemo::QSADDR;
using vemo::UCHAR;
using vemo::ULONG;
using vemo::USHORT;

// A snapshot that the report edits, with the count of its edits so far.
struct EditedSnapshot : vemo::Snapshot {
    EditedSnapshot(const vemo::Snapshot& s) : vemo::Snapshot(s) {}
    mutable std::uint64_t edits = 0;
};

QSADDR findpid(const EditedSnapshot& pSysState, PID pid);
LONG duplicate(const EditedSnapshot& pSysState, USHORT fh, QSADDR usl, LONG ct);
LONG isnfh(const EditedSnapshot& pSysState, ULONG pid, USHORT fh, QSADDR usl, LONG ct);
QSADDR ofh(const EditedSnapshot& pSysState, USHORT hSysFile);
void named_ofh(const EditedSnapshot& pSysState, const UCHAR* fn);
QSADDR mte(const EditedSnapshot& pSysState, USHORT hMte);
LONG printfilerec(const EditedSnapshot& pSysState, std::FILE* fp, const char* s, QSADDR pFile);
void lsfn(const EditedSnapshot& pSysState, std::FILE* out, LONG bAll);

// The whole run on a copy of the platform's snapshot: the report to out,
// faults found as it reads to err as one line. Returns the exit status.
int literalReport(vemo::Os2KernelServices& platform, std::FILE* out, std::FILE* err);

}  // namespace reference

#endif
