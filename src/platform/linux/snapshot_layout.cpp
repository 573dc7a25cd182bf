/*
 * Two passes over the same plan must agree: one adds up the bytes, the other zeroes that many and
 * fills them at running offsets. Positions are kept as offsets into the buffer, and base is added
 * only when a position is stored as a link. Each library or file record's link is filled in when
 * its successor is placed, and the pointer record comes last, once the chain heads are known. A
 * field or record added to one pass needs its bytes counted in the other.
 */
#include "snapshot_layout.h"

#include <cstddef>
#include <cstring>

namespace vemo {
namespace linuxhost {
namespace {

const ULONG END_OF_PROCESSES = 4;  // a record type other than a process's

// Writes little-endian fields at a running position; the record offsets come
// from the declared records.
class Writer {
public:
    // The buffer is borrowed and offsets are not checked against its size, so the caller's size
    // must come from snapshotExtent.
    Writer(UCHAR* buffer, ULONG base) : buffer_(buffer), base_(base) {}

    QSADDR address(std::size_t at) const { return base_ + ULONG(at); }

    void u8(std::size_t at, UCHAR v) { buffer_[at] = v; }
    // Storing byte by byte gives the same result on any host and needs no alignment, which matters
    // because names of odd length can put later records at odd offsets. For example, 0x1234 is
    // stored as 34 12.
    void u16(std::size_t at, USHORT v) {
        buffer_[at] = UCHAR(v);
        buffer_[at + 1] = UCHAR(v >> 8);
    }
    void u32(std::size_t at, ULONG v) {
        for (int i = 0; i < 4; ++i)
            buffer_[at + std::size_t(i)] = UCHAR(v >> (8 * i));
    }
    void text(std::size_t at, const std::string& s) {
        std::memcpy(buffer_ + at, s.c_str(), s.size() + 1);
    }

private:
    UCHAR* buffer_;
    ULONG base_;
};

std::uint64_t processesExtent(const SnapshotPlan& plan) {
    std::uint64_t n = 0;
    for (const PlannedProcess& p : plan.processes)
        n += sizeof(qsPrec_t) + p.threads.size() * sizeof(qsTrec_t);
    // The end marker is one 32-bit field, hence four bytes behind the last thread record.
    return n + END_OF_PROCESSES;
}

}  // namespace

std::uint64_t snapshotExtent(const SnapshotPlan& plan) {
    std::uint64_t n = sizeof(qsPtrRec_t) + sizeof(qsGrec_t) + processesExtent(plan);
    for (const PlannedProcess& p : plan.processes)
        n += 2 * p.handles.size();
    for (const PlannedModule& m : plan.modules)
        n += sizeof(qsLrec_t) + m.name.size() + 1;
    // A file's name starts inside its record, so the count runs from the name's offset; a
    // library's name follows the complete record.
    for (const PlannedFile& f : plan.files)
        n += offsetof(qsFrec_t, name) + f.name.size() + 1 + f.entries.size() * sizeof(qsSft_t);
    return n;
}

void layOutSnapshot(const SnapshotPlan& plan, UCHAR* buffer, ULONG base) {
    // Whatever is not written below stays zero, including the last link of each chain and the
    // handle list pointer of a process without a list.
    std::memset(buffer, 0, std::size_t(snapshotExtent(plan)));
    Writer w(buffer, base);
    const std::size_t global = sizeof(qsPtrRec_t);
    const std::size_t firstProcess = global + sizeof(qsGrec_t);
    std::size_t at = firstProcess;

    // Handle lists go behind the end of the process chain.
    std::size_t list = firstProcess + std::size_t(processesExtent(plan));
    ULONG threadCount = 0;
    for (const PlannedProcess& p : plan.processes) {
        const std::size_t record = at;
        const std::size_t threads = record + sizeof(qsPrec_t);
        w.u32(record + offsetof(qsPrec_t, RecType), QS_PROCESS);
        // Set even without threads; it then points at whatever follows, the next process or the
        // end marker.
        w.u32(record + offsetof(qsPrec_t, pThrdRec), w.address(threads));
        w.u16(record + offsetof(qsPrec_t, pid), p.pid);
        w.u16(record + offsetof(qsPrec_t, ppid), p.ppid);
        w.u32(record + offsetof(qsPrec_t, sgid), p.sgid);
        w.u16(record + offsetof(qsPrec_t, hMte), p.hMte);
        // The plan's limit of 65535 keeps this count equal to the records written; a larger number
        // would be cut to its low 16 bits.
        w.u16(record + offsetof(qsPrec_t, cTCB), USHORT(p.threads.size()));
        w.u16(record + offsetof(qsPrec_t, cFH), USHORT(p.handles.size()));
        if (p.hasHandleList) {
            // Also an empty list gets its address: an empty list is not a
            // missing one.
            w.u32(record + offsetof(qsPrec_t, pFSRec), w.address(list));
            // Lists are packed without gaps: with 3, 0 and 2 handles they start at 0, 6 and 6
            // bytes from the first.
            for (USHORT h : p.handles) {
                w.u16(list, h);
                list += 2;
            }
        }
        at = threads;
        for (const PlannedThread& t : p.threads) {
            w.u32(at + offsetof(qsTrec_t, RecType), QS_THREAD);
            w.u16(at + offsetof(qsTrec_t, tid), t.tid);
            w.u32(at + offsetof(qsTrec_t, priority), t.priority);
            w.u32(at + offsetof(qsTrec_t, systime), t.systime);
            w.u32(at + offsetof(qsTrec_t, usertime), t.usertime);
            w.u8(at + offsetof(qsTrec_t, state), t.state);
            at += sizeof(qsTrec_t);
        }
        threadCount += ULONG(p.threads.size());
    }
    // With no processes this lands on firstProcess, so the process pointer still leads to a valid
    // end.
    w.u32(at, END_OF_PROCESSES);
    at = list;

    QSADDR firstLibrary = 0;
    std::size_t previousNext = 0;
    for (const PlannedModule& m : plan.modules) {
        const std::size_t record = at;
        const std::size_t name = record + sizeof(qsLrec_t);
        // Zero can mean "none yet" because every record lies behind the pointer record, provided
        // base plus offset does not wrap.
        if (firstLibrary == 0)
            firstLibrary = w.address(record);
        else
            w.u32(previousNext, w.address(record));
        previousNext = record + offsetof(qsLrec_t, pNextRec);
        w.u16(record + offsetof(qsLrec_t, hmte), m.hmte);
        w.u16(record + offsetof(qsLrec_t, fFlat), 1);
        w.u32(record + offsetof(qsLrec_t, pName), w.address(name));
        w.text(name, m.name);
        at = name + m.name.size() + 1;
    }

    QSADDR firstFile = 0;
    for (const PlannedFile& f : plan.files) {
        const std::size_t record = at;
        // The entries start right behind the name's terminating zero: a two-character name puts
        // them three bytes after the name's offset.
        const std::size_t sft = record + offsetof(qsFrec_t, name) + f.name.size() + 1;
        if (firstFile == 0)
            firstFile = w.address(record);
        else
            w.u32(previousNext, w.address(record));
        previousNext = record + offsetof(qsFrec_t, pNextRec);
        w.u32(record + offsetof(qsFrec_t, RecType), QS_FILESYS);
        w.u32(record + offsetof(qsFrec_t, ctSft), ULONG(f.entries.size()));
        w.u32(record + offsetof(qsFrec_t, pSft), w.address(sft));
        w.text(record + offsetof(qsFrec_t, name), f.name);
        at = sft;
        for (const PlannedSft& e : f.entries) {
            w.u16(at + offsetof(qsSft_t, sfn), e.sfn);
            w.u16(at + offsetof(qsSft_t, refcnt), e.refcnt);
            w.u16(at + offsetof(qsSft_t, mode), e.mode);
            w.u32(at + offsetof(qsSft_t, size), e.size);
            w.u16(at + offsetof(qsSft_t, attr), e.attr);
            at += sizeof(qsSft_t);
        }
    }

    w.u32(offsetof(qsPtrRec_t, pGlobalRec), w.address(global));
    w.u32(offsetof(qsPtrRec_t, pProcRec), w.address(firstProcess));
    // An empty chain leaves its head zero, here and for the files.
    w.u32(offsetof(qsPtrRec_t, pLibRec), firstLibrary);
    w.u32(offsetof(qsPtrRec_t, pFSRec), firstFile);
    w.u32(global + offsetof(qsGrec_t, cThrds), threadCount);
}

}  // namespace linuxhost
}  // namespace vemo
