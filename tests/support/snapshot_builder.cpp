/*
 * Lays out a snapshot in a zeroed buffer, addressed as the report sees it, from base_ up. Process
 * and thread records grow from one cursor, lists, files and libraries from another; the add
 * methods reserve room through take and fill it through the put methods, which check their bounds
 * in at. Process records carry no link to the next, while files and libraries are chained in the
 * order they are added.
 */
#include "snapshot_builder.h"

#include <cstddef>
#include <stdexcept>

namespace fixture {

using vemo::qsFrec_t;
using vemo::qsLrec_t;
using vemo::qsPrec_t;
using vemo::qsPtrRec_t;
using vemo::qsSft_t;
using vemo::qsTrec_t;

// A dataOffset of 0 puts the data halfway: with size 0x2000 it starts at base + 0x1000, and
// process records have the room from base + 0x40 to there.
SnapshotBuilder::SnapshotBuilder(ULONG base, ULONG size, ULONG dataOffset)
    : base_(base),
      bytes_(size, 0),
      nextProcess_(base + 0x40),
      nextData_(base + (dataOffset ? dataOffset : size / 2)) {
    put32(base_ + offsetof(qsPtrRec_t, pProcRec), nextProcess_);
}

std::size_t SnapshotBuilder::at(QSADDR address, ULONG width) const {
    // The first test keeps the subtraction from wrapping. With base 0x10000 and size 0x2000, four
    // bytes fit at 0x11FFC but not at 0x11FFD.
    if (address < base_ || address - base_ + width > bytes_.size())
        throw std::out_of_range("fixture writes outside its buffer");
    return address - base_;
}

QSADDR SnapshotBuilder::take(ULONG width, QSADDR* cursor) {
    QSADDR address = placeAt_ ? placeAt_ : *cursor;
    // A placement serves one take only: in addProcess it moves the record, while the threads still
    // go to the cursor.
    placeAt_ = 0;
    at(address, width);
    // The cursor never moves back: at 0x10100, four bytes placed at 0x10080 leave it there, and at
    // 0x10200 they move it to 0x10204.
    if (address >= *cursor)
        *cursor = address + width;
    return address;
}

void SnapshotBuilder::put32(QSADDR address, ULONG value) {
    std::size_t i = at(address, 4);
    for (int k = 0; k < 4; ++k)
        bytes_[i + k] = UCHAR(value >> (8 * k));
}

void SnapshotBuilder::put16(QSADDR address, USHORT value) {
    std::size_t i = at(address, 2);
    bytes_[i] = UCHAR(value);
    bytes_[i + 1] = UCHAR(value >> 8);
}

void SnapshotBuilder::putBytes(QSADDR address, const std::vector<UCHAR>& bytes) {
    // The whole run is checked before the first byte is written.
    std::size_t i = at(address, ULONG(bytes.size()));
    for (UCHAR b : bytes)
        bytes_[i++] = b;
}

ULONG SnapshotBuilder::get32(QSADDR address) const {
    std::size_t i = at(address, 4);
    return ULONG(bytes_[i]) | ULONG(bytes_[i + 1]) << 8 | ULONG(bytes_[i + 2]) << 16 |
           ULONG(bytes_[i + 3]) << 24;
}

QSADDR SnapshotBuilder::addList(const std::vector<USHORT>& entries) {
    QSADDR list = take(ULONG(entries.size() * 2), &nextData_);
    for (std::size_t i = 0; i < entries.size(); ++i)
        put16(list + ULONG(i * 2), entries[i]);
    return list;
}

QSADDR SnapshotBuilder::addBytes(const std::vector<UCHAR>& bytes) {
    QSADDR address = take(ULONG(bytes.size()), &nextData_);
    putBytes(address, bytes);
    return address;
}

QSADDR SnapshotBuilder::addProcess(const Process& process) {
    QSADDR record = take(sizeof(qsPrec_t), &nextProcess_);
    // Taken right after the record, so that without placements the next process starts behind
    // these threads.
    QSADDR threads = take(ULONG(process.cTCB) * sizeof(qsTrec_t), &nextProcess_);
    put32(record + offsetof(qsPrec_t, RecType), vemo::QS_PROCESS);
    put32(record + offsetof(qsPrec_t, pThrdRec), threads);
    put16(record + offsetof(qsPrec_t, pid), process.pid);
    put16(record + offsetof(qsPrec_t, ppid), process.ppid);
    put16(record + offsetof(qsPrec_t, hMte), process.hMte);
    put16(record + offsetof(qsPrec_t, cTCB), process.cTCB);
    for (USHORT t = 0; t < process.cTCB; ++t)
        put16(threads + t * sizeof(qsTrec_t) + offsetof(qsTrec_t, tid), USHORT(t + 1));
    // A negative cFH stands for the number of handles; any other value is written as given, even
    // if it disagrees with the list.
    int cFH = process.cFH < 0 ? int(process.handles.size()) : process.cFH;
    put16(record + offsetof(qsPrec_t, cFH), USHORT(cFH));
    put16(record + offsetof(qsPrec_t, cShrMem), process.cShrMem);
    switch (process.list) {
    case HandleList::Direct:
        put32(record + offsetof(qsPrec_t, pFSRec), addList(process.handles));
        break;
    case HandleList::BehindShrMem: {
        // Filler entries come first: with cShrMem 2, the first handle lies 4 bytes behind
        // pShrMemRec.
        std::vector<USHORT> entries(process.cShrMem, 0x5EED);
        entries.insert(entries.end(), process.handles.begin(), process.handles.end());
        put32(record + offsetof(qsPrec_t, pShrMemRec), addList(entries));
        break;
    }
    // No list pointer is written; a caller can still set one through the returned address.
    case HandleList::Missing:
        break;
    }
    return record;
}

QSADDR SnapshotBuilder::addFile(const File& file) {
    // The extra byte ends the name; it is never written and relies on the buffer's zeros.
    QSADDR record = take(ULONG(offsetof(qsFrec_t, name) + file.path.size() + 1), &nextData_);
    std::vector<USHORT> sfns{file.sfn};
    sfns.insert(sfns.end(), file.moreSfns.begin(), file.moreSfns.end());
    QSADDR sft = take(ULONG(sfns.size() * sizeof(qsSft_t)), &nextData_);
    for (std::size_t i = 0; i < sfns.size(); ++i) {
        QSADDR entry = sft + ULONG(i * sizeof(qsSft_t));
        put16(entry + offsetof(qsSft_t, sfn), sfns[i]);
        put16(entry + offsetof(qsSft_t, mode), file.mode);
        put32(entry + offsetof(qsSft_t, size), file.size);
        put16(entry + offsetof(qsSft_t, attr), file.attr);
    }
    put32(record + offsetof(qsFrec_t, RecType), vemo::QS_FILESYS);
    put32(record + offsetof(qsFrec_t, ctSft), ULONG(sfns.size()));
    put32(record + offsetof(qsFrec_t, pSft), sft);
    putBytes(record + offsetof(qsFrec_t, name),
             std::vector<UCHAR>(file.path.begin(), file.path.end()));
    // The first file hangs from the pointer record, each later one from the file before; the last
    // link stays zero.
    put32(lastFile_ ? lastFile_ + offsetof(qsFrec_t, pNextRec)
                    : base_ + offsetof(qsPtrRec_t, pFSRec),
          record);
    lastFile_ = record;
    return record;
}

QSADDR SnapshotBuilder::addLibrary(USHORT hmte) {
    QSADDR record = take(sizeof(qsLrec_t), &nextData_);
    put16(record + offsetof(qsLrec_t, hmte), hmte);
    put32(lastLibrary_ ? lastLibrary_ + offsetof(qsLrec_t, pNextRec)
                       : base_ + offsetof(qsPtrRec_t, pLibRec),
          record);
    lastLibrary_ = record;
    return record;
}

// Leaves the builder unchanged, so one snapshot can serve several platforms.
vemo::ReplayPlatform SnapshotBuilder::platform(const Modules& modules) const {
    return vemo::ReplayPlatform(bytes_, base_, modules);
}

}  // namespace fixture
