// Builds small snapshots for tests: records at chosen addresses under a
// chosen base, chains linked as records are added.
#ifndef VEMO_TEST_SNAPSHOT_BUILDER_H
#define VEMO_TEST_SNAPSHOT_BUILDER_H

#include <map>
#include <string>
#include <vector>

#include "DosQProc.h"
#include "replay_platform.h"

namespace fixture {

using vemo::ModuleAnswer;
using vemo::QSADDR;
using vemo::UCHAR;
using vemo::ULONG;
using vemo::USHORT;

// Where a process keeps its handle list.
enum class HandleList {
    Direct,        // at pFSRec
    BehindShrMem,  // pFSRec null, the list behind cShrMem entries at pShrMemRec
    Missing,       // pFSRec and pShrMemRec null
};

struct Process {
    USHORT pid;
    USHORT ppid;
    USHORT hMte;
    std::vector<USHORT> handles;
    int cFH = -1;  // -1: the number of handles
    HandleList list = HandleList::Direct;
    USHORT cShrMem = 0;
    USHORT cTCB = 0;
};

struct File {
    std::string path;
    USHORT sfn;
    ULONG size = 0;
    USHORT attr = 0;
    USHORT mode = 0;
    std::vector<USHORT> moreSfns = {};  // further SFT entries behind the first
};

// Module-name answers by handle: path for rc 0.
typedef std::map<USHORT, ModuleAnswer> Modules;

class SnapshotBuilder {
public:
    // The pointer record stands at base; process records follow from
    // base + 0x40, everything else from dataOffset (the middle of the
    // buffer unless given).
    explicit SnapshotBuilder(ULONG base = 0x10000, ULONG size = 0x2000, ULONG dataOffset = 0);

    ULONG base() const { return base_; }
    ULONG end() const { return base_ + ULONG(bytes_.size()); }

    // Appends a process record (and its thread records) to the process
    // chain; returns its address.
    QSADDR addProcess(const Process& process);
    // Appends a file-system record with its SFT entries to the file-system
    // chain; returns its address.
    QSADDR addFile(const File& file);
    // Appends a library record to the library chain; returns its address.
    QSADDR addLibrary(USHORT hmte);

    // Places data in the data area; returns its address.
    QSADDR addList(const std::vector<USHORT>& entries);
    QSADDR addBytes(const std::vector<UCHAR>& bytes);

    // Record placement: the next record added goes at this address.
    void placeNextAt(QSADDR address) { placeAt_ = address; }

    void put32(QSADDR address, ULONG value);
    void put16(QSADDR address, USHORT value);
    void putBytes(QSADDR address, const std::vector<UCHAR>& bytes);
    ULONG get32(QSADDR address) const;

    // Cuts the buffer to its first n bytes (the extent of the snapshot).
    void truncate(ULONG n) { bytes_.resize(n); }
    // Cuts the buffer behind the last record or data placed.
    void truncateToUse() { truncate((nextProcess_ > nextData_ ? nextProcess_ : nextData_) - base_); }

    const std::vector<UCHAR>& bytes() const { return bytes_; }
    vemo::ReplayPlatform platform(const Modules& modules = {}) const;

private:
    QSADDR take(ULONG width, QSADDR* cursor);
    std::size_t at(QSADDR address, ULONG width) const;

    ULONG base_;
    std::vector<UCHAR> bytes_;
    QSADDR nextProcess_;
    QSADDR nextData_;
    QSADDR placeAt_ = 0;
    QSADDR lastFile_ = 0;
    QSADDR lastLibrary_ = 0;
};

}  // namespace fixture

#endif
