// Records of the system-state snapshot, as the kernel lays them out in the
// buffer: little-endian i386, 1-byte packing. Declarations only.
//
// Every pointer field is a QSADDR, a 32-bit snapshot address (0 for null),
// never a native pointer, so the layout is the same on a 64-bit host. The
// reader turns such an address into a buffer position with bounds checks.
#ifndef VEMO_DOSQPROC_H
#define VEMO_DOSQPROC_H

#include <cstddef>
#include <cstdint>

namespace vemo {

typedef std::uint32_t ULONG;
typedef std::uint16_t USHORT;
typedef std::uint8_t UCHAR;
typedef std::int32_t LONG;
typedef ULONG APIRET;
typedef ULONG PID;
typedef ULONG TID;
typedef ULONG HMODULE;
typedef ULONG QSADDR;

#pragma pack(push, 1)

typedef struct qsPtrRec_s {
    QSADDR pGlobalRec;  // qsGrec_t
    QSADDR pProcRec;    // qsPrec_t: head of the process chain
    QSADDR p16SemRec;   // qsS16Headrec_t
    QSADDR p32SemRec;   // qsS32rec_t
    QSADDR pMemRec;     // qsMrec_t
    QSADDR pLibRec;     // qsLrec_t: head of the library chain
    QSADDR pShrMemRec;  // qsMrec_t
    QSADDR pFSRec;      // qsFrec_t: head of the file-system chain
} qsPtrRec_t;

typedef struct qsGrec_s {
    ULONG cThrds;
    ULONG c32SSem;
    ULONG cMFTNodes;
} qsGrec_t;

typedef struct qsPrec_s {
    ULONG RecType;       // 1 for a process record
    QSADDR pThrdRec;     // qsTrec_t[cTCB]
    USHORT pid;
    USHORT ppid;
    ULONG type;
    ULONG stat;
    ULONG sgid;
    USHORT hMte;
    USHORT cTCB;
    ULONG c32PSem;
    QSADDR p32SemRec;
    USHORT c16Sem;
    USHORT cLib;
    USHORT cShrMem;
    USHORT cFH;
    QSADDR p16SemRec;    // USHORT[c16Sem]
    QSADDR pLibRec;      // USHORT[cLib]
    QSADDR pShrMemRec;   // USHORT[cShrMem]
    QSADDR pFSRec;       // USHORT[cFH]: the handle list, may be null
} qsPrec_t;

typedef struct qsTrec_s {
    ULONG RecType;
    USHORT tid;
    USHORT slot;
    ULONG sleepid;
    ULONG priority;
    ULONG systime;
    ULONG usertime;
    UCHAR state;
    UCHAR pad_ch;
    USHORT pad_sh;
} qsTrec_t;

typedef struct qsLrec_s {
    QSADDR pNextRec;     // null ends the library chain
    USHORT hmte;
    USHORT fFlat;
    ULONG ctImpMod;
    ULONG ctObj;
    QSADDR pObjInfo;     // qsLObjrec_t
    QSADDR pName;        // UCHAR
} qsLrec_t;

typedef struct qsLObjrec_s {
    ULONG oaddr;
    ULONG osize;
    ULONG oflags;
} qsLObjrec_t;

typedef struct qsSft_s {
    USHORT sfn;
    USHORT refcnt;
    USHORT flags;
    USHORT flags2;
    USHORT mode;
    USHORT mode2;
    ULONG size;
    USHORT hVPB;
    USHORT attr;
    USHORT pad_sh;
} qsSft_t;

typedef struct qsFrec_s {
    ULONG RecType;       // 8 for a file-system record
    QSADDR pNextRec;
    ULONG ctSft;
    QSADDR pSft;         // qsSft_t[ctSft]
    UCHAR name[4];       // NUL-terminated path; runs on past the declared 4 bytes
} qsFrec_t;

typedef struct qsS16Headrec_s {
    ULONG SRecType;
    ULONG SpNextRec;
    ULONG S32SemRec;
    ULONG S16TblOff;
    ULONG pSem16Rec;
} qsS16Headrec_t;

typedef struct qsevent_s {
    QSADDR pMuxQ;        // ULONG
    USHORT PostCt;
} QSEVENT;

typedef struct qsmutex_s {
    QSADDR pMuxQ;        // ULONG
    USHORT ReqCt;
    USHORT SlotNum;
} QSMUTEX;

typedef struct qsmux_s {
    QSADDR pSemRec;
    USHORT cSemRec;
    USHORT WaitCt;
} QSMUX;

typedef union qsshun_s {
    QSEVENT qsSEvt;
    QSMUTEX qsSMtx;
    QSMUX qsSMux;
} QSHUN;

typedef struct qsopenq_s {
    USHORT pidOpener;
    USHORT OpenCt;
} QSOPENQ;

typedef struct qsS32rec_s {
    QSADDR pNextRec;
    USHORT flags;
    USHORT pad_sh;
    QSADDR pName;        // UCHAR
    QSHUN qsh;
    ULONG blockid;
    USHORT index;
    USHORT OpenCt;
    QSOPENQ OpenQ[1];
} qsS32rec_t;

typedef struct qsMrec_s {
    ULONG MemNextRec;
    USHORT hmem;
    USHORT sel;
    USHORT refcnt;
    UCHAR Memname;
} qsMrec_t;

#pragma pack(pop)

static_assert(sizeof(qsPtrRec_t) == 32, "qsPtrRec_t");
static_assert(sizeof(qsGrec_t) == 12, "qsGrec_t");
static_assert(sizeof(qsPrec_t) == 60, "qsPrec_t");
static_assert(sizeof(qsTrec_t) == 28, "qsTrec_t");
static_assert(sizeof(qsLrec_t) == 24, "qsLrec_t");
static_assert(sizeof(qsLObjrec_t) == 12, "qsLObjrec_t");
static_assert(sizeof(qsSft_t) == 22, "qsSft_t");
static_assert(sizeof(qsFrec_t) == 20, "qsFrec_t");
static_assert(sizeof(qsS16Headrec_t) == 20, "qsS16Headrec_t");
static_assert(sizeof(QSEVENT) == 6, "QSEVENT");
static_assert(sizeof(QSMUTEX) == 8, "QSMUTEX");
static_assert(sizeof(QSMUX) == 8, "QSMUX");
static_assert(sizeof(QSHUN) == 8, "QSHUN");
static_assert(sizeof(QSOPENQ) == 4, "QSOPENQ");
static_assert(sizeof(qsS32rec_t) == 32, "qsS32rec_t");
static_assert(sizeof(qsMrec_t) == 11, "qsMrec_t");

// The fields the report reads or writes.
static_assert(offsetof(qsPtrRec_t, pProcRec) == 4, "pProcRec");
static_assert(offsetof(qsPtrRec_t, pLibRec) == 20, "pLibRec");
static_assert(offsetof(qsPtrRec_t, pFSRec) == 28, "pFSRec");
static_assert(offsetof(qsPrec_t, RecType) == 0, "RecType");
static_assert(offsetof(qsPrec_t, pThrdRec) == 4, "pThrdRec");
static_assert(offsetof(qsPrec_t, pid) == 8, "pid");
static_assert(offsetof(qsPrec_t, ppid) == 10, "ppid");
static_assert(offsetof(qsPrec_t, hMte) == 24, "hMte");
static_assert(offsetof(qsPrec_t, cTCB) == 26, "cTCB");
static_assert(offsetof(qsPrec_t, cShrMem) == 40, "cShrMem");
static_assert(offsetof(qsPrec_t, cFH) == 42, "cFH");
static_assert(offsetof(qsPrec_t, pShrMemRec) == 52, "pShrMemRec");
static_assert(offsetof(qsPrec_t, pFSRec) == 56, "pFSRec");
static_assert(offsetof(qsLrec_t, pNextRec) == 0, "pNextRec");
static_assert(offsetof(qsLrec_t, hmte) == 4, "hmte");
static_assert(offsetof(qsLrec_t, pName) == 20, "pName");
static_assert(offsetof(qsFrec_t, RecType) == 0, "RecType");
static_assert(offsetof(qsFrec_t, pNextRec) == 4, "pNextRec");
static_assert(offsetof(qsFrec_t, pSft) == 12, "pSft");
static_assert(offsetof(qsFrec_t, name) == 16, "name");
static_assert(offsetof(qsSft_t, sfn) == 0, "sfn");
static_assert(offsetof(qsSft_t, mode) == 8, "mode");
static_assert(offsetof(qsSft_t, size) == 12, "size");
static_assert(offsetof(qsSft_t, attr) == 18, "attr");

// Record types the walks test.
const ULONG QS_PROCESS = 0x0001;
const ULONG QS_FILESYS = 0x0008;

}  // namespace vemo

#endif
