// Lays a planned snapshot into a buffer as the snapshot records: the pointer
// record, the global record, each process record directly followed by its
// thread records, the handle lists, the library chain and the file-system
// chain with the SFT entries of each file.
#ifndef VEMO_LINUX_SNAPSHOT_LAYOUT_H
#define VEMO_LINUX_SNAPSHOT_LAYOUT_H

#include <cstdint>
#include <string>
#include <vector>

#include "DosQProc.h"

namespace vemo {
namespace linuxhost {

struct PlannedThread {
    USHORT tid;
    ULONG priority;
    ULONG systime;
    ULONG usertime;
    UCHAR state;
};

struct PlannedProcess {
    USHORT pid;
    USHORT ppid;
    ULONG sgid;
    USHORT hMte;
    std::vector<PlannedThread> threads;  // at most 65535
    bool hasHandleList;                  // false: pFSRec null
    std::vector<USHORT> handles;         // at most 65535
};

struct PlannedModule {
    USHORT hmte;
    std::string name;
};

struct PlannedSft {
    USHORT sfn;
    USHORT refcnt;
    USHORT mode;
    ULONG size;
    USHORT attr;
};

struct PlannedFile {
    std::string name;
    std::vector<PlannedSft> entries;  // at least one
};

struct SnapshotPlan {
    std::vector<PlannedProcess> processes;
    std::vector<PlannedModule> modules;
    std::vector<PlannedFile> files;
};

// Record type of thread records: one that no walk takes for a process or a
// file-system record.
const ULONG QS_THREAD = 0x0100;

// Bytes the snapshot of plan fills.
std::uint64_t snapshotExtent(const SnapshotPlan& plan);

// Writes the snapshot of plan into buffer, which holds at least
// snapshotExtent(plan) bytes; base is the snapshot address of buffer[0].
void layOutSnapshot(const SnapshotPlan& plan, UCHAR* buffer, ULONG base);

}  // namespace linuxhost
}  // namespace vemo

#endif
