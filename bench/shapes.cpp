#include "shapes.h"

#include <algorithm>
#include <cstdint>
#include <random>

namespace shapes {

namespace {

using fixture::File;
using fixture::HandleList;
using fixture::Modules;
using fixture::Process;
using fixture::SnapshotBuilder;
using vemo::QSADDR;
using vemo::qsPrec_t;
using vemo::ULONG;
using vemo::USHORT;

const ULONG BASE = 0x10000;
const ULONG PROCESS_BYTES = sizeof(vemo::qsPrec_t);

// Room for processes records up front and data behind them.
SnapshotBuilder builder(ULONG processes, ULONG dataBytes) {
    ULONG processArea = 0x40 + processes * PROCESS_BYTES;
    return SnapshotBuilder(BASE, processArea + dataBytes + 16, processArea);
}

// A process whose handle list is list (cFH entries) laid elsewhere.
void addSharing(SnapshotBuilder& s, USHORT pid, USHORT ppid, QSADDR list, int cFH) {
    Process p{pid, ppid, 1, {}, cFH, HandleList::Missing};
    QSADDR record = s.addProcess(p);
    s.put32(record + offsetof(qsPrec_t, pFSRec), list);
}

std::vector<USHORT> numbers(USHORT from, USHORT to) {
    std::vector<USHORT> all;
    for (ULONG n = from; n <= to; ++n)
        all.push_back(USHORT(n));
    return all;
}

void addFiles(SnapshotBuilder& s, USHORT from, USHORT to) {
    for (ULONG n = from; n <= to; ++n)
        s.addFile({"C:\\DATA\\F" + std::to_string(n) + ".DAT", USHORT(n), 4096, 0x20, 0x42});
}

const Modules SERVER = {{1, {0, "C:\\BIN\\SERVER.EXE"}}};

// 800 processes four wide, each with ten files of its own and six of its
// parent's: 8,000 open files.
Shape busySystem() {
    const int processes = 800;
    SnapshotBuilder s = builder(processes, processes * 1000);
    std::vector<std::vector<USHORT>> held(processes);
    USHORT next = 1;
    for (int i = 0; i < processes; ++i) {
        int parent = i == 0 ? -1 : (i - 1) / 4;
        std::vector<USHORT>& handles = held[i];
        if (parent >= 0)
            handles.assign(held[parent].begin(), held[parent].begin() + 6);
        for (int k = 0; k < 10; ++k) {
            s.addFile({"C:\\DATA\\P" + std::to_string(i) + "\\FILE" + std::to_string(k) + ".DAT",
                       next, 4096, 0x20, 0x42});
            handles.push_back(next++);
        }
        s.addProcess({USHORT(i + 1), USHORT(parent + 1), 1, handles});
    }
    s.truncateToUse();
    return Shape{s, SERVER};
}

// A line 4,000 deep, each process with eight numbers of its parent's and
// two of its own; the top one's list behind its shared memory.
Shape deepLine() {
    const int depth = 4000;
    SnapshotBuilder s = builder(depth, depth * 200);
    std::vector<USHORT> parent;
    USHORT next = 1;
    for (int i = 0; i < depth; ++i) {
        std::vector<USHORT> handles(parent.begin(), parent.begin() + std::min<size_t>(8, parent.size()));
        for (int k = 0; k < 2; ++k) {
            s.addFile({"C:\\F" + std::to_string(next), next, 1, 0, 0x42});
            handles.push_back(next++);
        }
        Process p{USHORT(i + 1), USHORT(i), 1, handles};
        if (i == 0)
            p.list = HandleList::BehindShrMem;
        s.addProcess(p);
        std::rotate(handles.begin(), handles.begin() + 2, handles.end());
        parent = handles;
    }
    s.truncateToUse();
    return Shape{s, SERVER};
}

// Four processes in a line, each with its own list of 65,534 numbers.
Shape fourFullLists() {
    SnapshotBuilder s = builder(4, 4 * 131072 + 65534 * 60);
    std::vector<USHORT> all = numbers(1, 65534);
    std::mt19937 random(4);
    for (USHORT i = 0; i < 4; ++i) {
        std::shuffle(all.begin(), all.end(), random);
        s.addProcess({USHORT(i + 1), i, 1, all});
    }
    addFiles(s, 1, 65534);
    s.truncateToUse();
    return Shape{s, SERVER};
}

// A parent and 10,000 children, all with one list of 65,534 numbers; with
// grandchildren, each child has a child of its own sharing the list too,
// and the list is counted in once for all the children.
Shape siblingsSharingAList(bool grandchildren) {
    const int children = 10000;
    SnapshotBuilder s = builder((grandchildren ? 2 : 1) * children + 1, 131072 + 65534 * 60);
    QSADDR list = s.addList(numbers(1, 65534));
    addSharing(s, 1, 0, list, 65534);
    for (int i = 0; i < children; ++i) {
        addSharing(s, USHORT(2 + i), 1, list, 65534);
        if (grandchildren)
            addSharing(s, USHORT(20000 + i), USHORT(2 + i), list, 65534);
    }
    addFiles(s, 1, 65534);
    s.truncateToUse();
    return Shape{s, SERVER};
}

Shape fullSiblings() { return siblingsSharingAList(false); }
Shape fullSiblingsWithChildren() { return siblingsSharingAList(true); }

// 100,000 leaves under two parents in turn, all with one list of 65,533.
Shape alternatingLeaves() {
    const int leaves = 100000;
    SnapshotBuilder s = builder(leaves + 2, 131072 + 65533 * 60);
    QSADDR list = s.addList(numbers(1, 65533));
    addSharing(s, 1, 0, list, 65533);
    addSharing(s, 2, 0, list, 65533);
    for (int i = 0; i < leaves; ++i)
        addSharing(s, USHORT(3 + i % 60000), USHORT(1 + i % 2), list, 65533);
    addFiles(s, 1, 65533);
    s.truncateToUse();
    return Shape{s, SERVER};
}

// 50,000 processes of one program, whose path 50,000 records carry.
Shape oneModuleManyRecords() {
    const int count = 50000;
    SnapshotBuilder s = builder(count, count * 80);
    for (int i = 0; i < count; ++i) {
        s.addProcess({USHORT(1 + i), 0, 1, {}});
        s.addFile({i % 2 ? "C:\\OS2\\PMSHELL.EXE" : "c:\\os2\\PmShell.exe", USHORT(1 + i)});
    }
    s.truncateToUse();
    return Shape{s, {{1, {0, "C:\\OS2\\PMSHELL.EXE"}}}};
}

// A line 65,535 deep, each process with a number of its own, and 100,000
// leaves hung from points of it far apart.
Shape leavesOnTheDeepestLine() {
    const int depth = 65535;
    const int leaves = 100000;
    SnapshotBuilder s = builder(depth + leaves, (depth + leaves) * 10 + 40000 * 40);
    for (int i = 0; i < depth; ++i)
        s.addProcess({USHORT(i + 1), USHORT(i), 1, {USHORT(i % 65534 + 1)}});
    std::mt19937 random(7);
    for (int i = 0; i < leaves; ++i) {
        USHORT parent = USHORT(1 + random() % depth);
        s.addProcess({USHORT(1 + random() % depth), parent, 1,
                      {USHORT(1 + random() % 65534), USHORT(1 + random() % 65534)}});
    }
    addFiles(s, 1, 40000);
    s.truncateToUse();
    return Shape{s, SERVER};
}

// As large as a snapshot may be: processes four wide with full lists of
// their own, and every system file number with a long path.
Shape maximalRecords() {
    const int processes = 350;
    const std::string directory(160, 'D');
    SnapshotBuilder s = builder(processes, processes * 131072 + 65535 * 220);
    std::vector<USHORT> all = numbers(1, 65535);
    std::mt19937 random(64);
    for (int i = 0; i < processes; ++i) {
        std::shuffle(all.begin(), all.end(), random);
        s.addProcess({USHORT(i + 1), USHORT(i == 0 ? 0 : (i - 1) / 4 + 1), 1, all});
    }
    for (ULONG n = 1; n <= 65535; ++n)
        s.addFile({"C:\\" + directory + "\\F" + std::to_string(n) + ".DAT", USHORT(n), 1, 0x20, 2});
    s.truncateToUse();
    return Shape{s, SERVER};
}

// 2.6 million file-system records of the least size, sharing one SFT
// entry, none of them held by a process.
Shape manyFileRecords() {
    const ULONG records = 2600000;
    const ULONG size = 18;  // the record and a one-letter path
    SnapshotBuilder s = builder(1, records * size + 64);
    s.addProcess({1, 0, 1, {}});
    QSADDR sft = s.addBytes(std::vector<vemo::UCHAR>(sizeof(vemo::qsSft_t), 0));
    QSADDR first = s.addBytes(std::vector<vemo::UCHAR>(records * size, 0));
    for (ULONG i = 0; i < records; ++i) {
        QSADDR record = first + i * size;
        s.put32(record + offsetof(vemo::qsFrec_t, RecType), vemo::QS_FILESYS);
        s.put32(record + offsetof(vemo::qsFrec_t, pNextRec), i + 1 < records ? record + size : 0);
        s.put32(record + offsetof(vemo::qsFrec_t, ctSft), 1);
        s.put32(record + offsetof(vemo::qsFrec_t, pSft), sft);
        s.put16(record + offsetof(vemo::qsFrec_t, name), 'A');
    }
    s.put32(BASE + offsetof(vemo::qsPtrRec_t, pFSRec), first);
    s.truncateToUse();
    return Shape{s, SERVER};
}

// 20,000 unrelated processes whose lists are windows of 65,534 entries of
// one run, each window one entry later than the one before; sixteen of
// the numbers name files.
Shape windowsOfOneRun() {
    const int processes = 20000;
    const ULONG window = 65534;
    SnapshotBuilder s = builder(processes, 2 * (processes + window) + 16 * 60 + 64);
    std::vector<USHORT> run;
    for (ULONG n = 0; n < processes + window; ++n)
        run.push_back(USHORT(n % window + 1));
    QSADDR list = s.addList(run);
    for (int i = 0; i < processes; ++i)
        addSharing(s, USHORT(i + 1), 0, list + 2 * ULONG(i), int(window));
    addFiles(s, 1, 16);
    s.truncateToUse();
    return Shape{s, SERVER};
}

// 100,000 siblings sharing one list of 65,534 numbers, none of which names
// a file.
Shape siblingsSharingUnnamedNumbers() {
    const int children = 100000;
    SnapshotBuilder s = builder(children + 1, 131072 + 64);
    QSADDR list = s.addList(numbers(1, 65534));
    addSharing(s, 1, 0, list, 65534);
    for (int i = 0; i < children; ++i)
        addSharing(s, USHORT(2 + i % 65000), 1, list, 65534);
    s.truncateToUse();
    return Shape{s, SERVER};
}

}  // namespace

const std::vector<NamedShape>& allShapes() {
    static const std::vector<NamedShape> all = {
        {"busy_system", busySystem},
        {"deep_line_4000", deepLine},
        {"four_full_lists", fourFullLists},
        {"full_siblings_10000", fullSiblings},
        {"full_siblings_with_children", fullSiblingsWithChildren},
        {"alternating_leaves_100000", alternatingLeaves},
        {"one_module_many_records", oneModuleManyRecords},
        {"leaves_on_the_deepest_line", leavesOnTheDeepestLine},
        {"maximal_records_64mib", maximalRecords},
        {"file_records_2_6_million", manyFileRecords},
        {"windows_of_one_run_20000", windowsOfOneRun},
        {"siblings_sharing_unnamed_100000", siblingsSharingUnnamedNumbers},
    };
    return all;
}

}  // namespace shapes
