#include "random_snapshot.h"

#include <algorithm>
#include <string>
#include <vector>

namespace fixture {

using vemo::qsPrec_t;

ULONG ByteChoices::below(ULONG n) {
    ULONG value = 0;
    // As many bytes as n needs, so that every choice can be reached.
    for (ULONG range = 1; range < n && range < 0x01000000u; range <<= 8) {
        value = value << 8 | (size_ ? *data_ : 0);
        if (size_) {
            ++data_;
            --size_;
        }
    }
    return value % n;
}

namespace {

const char* const PATHS[] = {
    "C:\\OS2\\PMSHELL.EXE", "c:\\os2\\pmshell.exe", "C:\\OS2\\PmShell.exe", "D:\\APPS\\EDIT.EXE",
    "\\SWAPPER.DAT",        "\\\\SRV\\SHARE",       "d:\\lower.txt",        "X",
    "",                     "\\",                   "C:\\.HIDDEN",          "E:\\MY.DIR\\TOOL",
};
const ULONG PATH_COUNT = sizeof PATHS / sizeof PATHS[0];

// An end marker one time in markerOdds / 2.
USHORT entry(Choices& c, ULONG markerOdds) {
    switch (c.below(markerOdds)) {
    case 0: return 0;
    case 1: return 0xFFFF;
    default: return USHORT(1 + c.below(8));
    }
}

}  // namespace

GeneratedSnapshot generateSnapshot(Choices& c) {
    static const ULONG BASES[] = {0x10000, 0, 0x7FFFE000};
    GeneratedSnapshot generated{SnapshotBuilder(BASES[c.below(4) % 3], 0x2000), {}};
    SnapshotBuilder& s = generated.snapshot;

    // Lists first, behind them zeros: a count past a list's entries reads
    // the lists behind it and then an end marker, never a record.
    std::vector<QSADDR> lists;
    std::vector<ULONG> lengths;
    for (ULONG n = c.below(5); n > 0; --n) {
        // Some long enough for the report to remember its answers for them.
        bool longList = c.below(4) == 0;
        std::vector<USHORT> entries(longList ? 30 + c.below(20) : c.below(9));
        for (USHORT& e : entries)
            e = entry(c, longList ? 128 : 14);
        if (entries.empty())
            entries.push_back(USHORT(1 + c.below(8)));
        // Now and then at an odd address: lists need no alignment.
        if (c.below(4) == 0)
            s.addBytes({0x5E});
        lists.push_back(s.addList(entries));
        lengths.push_back(ULONG(entries.size()));
    }
    s.addBytes(std::vector<UCHAR>(8, 0));

    const ULONG processes = c.below(13);
    // A line of descent, in chain order parent first or child first.
    const bool line = c.below(3) == 0;
    const bool childFirst = c.below(2) == 0;
    for (ULONG i = 0; i < processes; ++i) {
        Process p{};
        if (line && c.below(5) != 0) {
            ULONG depth = childFirst ? processes - i : i + 1;
            p.pid = USHORT(depth);
            p.ppid = USHORT(depth - 1);
        } else {
            p.pid = USHORT(c.below(7));
            p.ppid = USHORT(c.below(7));
        }
        p.hMte = USHORT(c.below(5));
        p.cTCB = USHORT(c.below(3));
        p.list = HandleList::Missing;
        p.cShrMem = USHORT(c.below(3));
        ULONG mode = lists.empty() ? 0 : c.below(6);
        ULONG list = lists.empty() ? 0 : c.below(ULONG(lists.size()));
        int cFH = 0;
        if (mode != 0) {
            int length = int(lengths[list]);
            cFH = c.below(6) == 0 ? int(c.below(3)) : std::max(0, length + int(c.below(3)) - 1);
        }
        p.cFH = cFH;
        QSADDR record = s.addProcess(p);
        if (mode == 1) {
            // Behind the shared-memory entries: the repair finds it.
            s.put32(record + offsetof(qsPrec_t, pShrMemRec), lists[list] - 2u * p.cShrMem);
        } else if (mode >= 2) {
            s.put32(record + offsetof(qsPrec_t, pFSRec), lists[list]);
        }
    }

    for (ULONG n = c.below(9); n > 0; --n) {
        File f{PATHS[c.below(PATH_COUNT)], USHORT(1 + c.below(8))};
        f.size = c.below(3) == 0 ? 0x80000000u + c.below(5) : c.below(100000);
        f.attr = USHORT(c.below(0x40));
        f.mode = USHORT(c.below(0x10000));
        if (c.below(4) == 0)
            f.moreSfns.push_back(USHORT(1 + c.below(8)));
        s.addFile(f);
    }

    for (USHORT hMte = 0; hMte < 5; ++hMte) {
        switch (c.below(4)) {
        case 0: break;  // the service cannot name it
        case 1: generated.modules[hMte] = ModuleAnswer{5, ""}; break;
        default: generated.modules[hMte] = ModuleAnswer{0, PATHS[c.below(PATH_COUNT)]}; break;
        }
        if (c.below(2) == 0)
            s.addLibrary(hMte);
    }
    return generated;
}

}  // namespace fixture
