/*
 * Builds snapshot images in memory, each at FIXTURE_BASE and paired with the answers to give when
 * a program module's path is asked for. The sound ones only add records. The broken ones overwrite
 * a pointer, usually with an address computed from s.end() or returned by an earlier add call, so
 * the overwrite has to come after the call whose field it replaces. allFixtures ties each builder
 * function to a name.
 */
#include "replay_fixtures.h"

#include <cstddef>

namespace fixture {

using vemo::qsFrec_t;
using vemo::qsLrec_t;
using vemo::qsPrec_t;
using vemo::qsPtrRec_t;

// Handle 3 is in both lists: the expected report counts it for both processes but prints
// CONFIG.SYS only under process 1. Nobody holds PMSHELL.EXE, yet as process 1's program it stays
// out of the final listing, which leaves SWAPPER.DAT.
Fixture sampleSystem() {
    SnapshotBuilder s(FIXTURE_BASE);
    s.addProcess({1, 0, 10, {3, 7}});
    s.addProcess({2, 1, 11, {3, 8}, -1, HandleList::Direct, 0, 2});
    s.addFile({"C:\\OS2\\PMSHELL.EXE", 9, 4096, 0x21, 0x20});
    s.addFile({"C:\\CONFIG.SYS", 3, 1536, 0x21, 0x42});
    s.addFile({"C:\\DATA\\LOG.TXT", 7, 12, 0, 0x12});
    s.addFile({"D:\\WORK\\NOTES.TXT", 8, 123456789, 0x20, 0x2041});
    s.addFile({"D:\\SWAPPER.DAT", 12, 2097152, 0x06, 0x0091});
    return {s, {{10, {0, "C:\\OS2\\PMSHELL.EXE"}}, {11, {0, "D:\\APPS\\Edit.Exe"}}}};
}

Fixture unnamedPrograms() {
    SnapshotBuilder s(FIXTURE_BASE);
    s.addProcess({1, 0, 20, {4}});                                    // named
    s.addProcess({2, 1, 21, {5}, -1, HandleList::BehindShrMem, 3});   // service fails
    s.addProcess({3, 1, 22, {}, -1, HandleList::Missing});            // library, no answer
    s.addProcess({4, 1, 23, {}, 0});                                  // no answer at all
    s.addLibrary(30);
    // Module 22 is also process 3's program module. That match, with no answer for 22 below, is
    // what gets the process the name winos2; process 4's module 23 has neither and its name stays
    // empty.
    s.addLibrary(22);
    s.addFile({"C:\\MAIN.EXE", 1});
    s.addFile({"C:\\A.LOG", 4, 10, 0x20, 0x12});
    s.addFile({"C:\\B.LOG", 5, 20, 0x01, 0x40});
    s.addFile({"\\DEV\\CON", 6});
    s.addFile({"c:\\lower.txt", 7});
    return {s, {{20, {0, "C:\\MAIN.EXE"}}, {21, {5, ""}}}};
}

Fixture pointerRecordOnly() {
    SnapshotBuilder s(FIXTURE_BASE, sizeof(qsPtrRec_t));
    // The chain's first record is the pointer record, whose first word is
    // not a process record type.
    s.put32(FIXTURE_BASE + offsetof(qsPtrRec_t, pProcRec), FIXTURE_BASE);
    return {s, {}};
}

Fixture largeSystem() {
    SnapshotBuilder s(FIXTURE_BASE, 0x30000);
    s.addProcess({7, 0, 1, {40, 41}});
    s.addFile({"C:\\NEAR.DAT", 40, 100});
    // The buffer ends at 0x40000, so this moves on to 0x3F000 and the next call to 0x3F800,
    // leaving a wide gap after NEAR.DAT.
    s.placeNextAt(s.end() - 0x1000);
    s.addFile({"C:\\FAR.DAT", 41, 200});
    s.placeNextAt(s.end() - 0x800);
    s.addFile({"C:\\LAST.DAT", 42, 300});
    return {s, {{1, {0, "C:\\BIG.EXE"}}}};
}

Fixture addressBelowBase() {
    SnapshotBuilder s(FIXTURE_BASE);
    s.put32(FIXTURE_BASE + offsetof(qsPtrRec_t, pProcRec), FIXTURE_BASE - 0x10);
    return {s, {}};
}

Fixture addressPastExtent() {
    SnapshotBuilder s(FIXTURE_BASE);
    s.addProcess({1, 0, 0, {}});
    // s.end() is 0x12000, the first address after the buffer, so this is the smallest address that
    // is too high.
    s.put32(FIXTURE_BASE + offsetof(qsPtrRec_t, pFSRec), s.end());
    return {s, {}};
}

Fixture recordPastExtent() {
    SnapshotBuilder s(FIXTURE_BASE);
    // Room for the fields up to hMte, not for cFH.
    QSADDR record = s.end() - 30;
    s.put32(FIXTURE_BASE + offsetof(qsPtrRec_t, pProcRec), record);
    s.put32(record + offsetof(qsPrec_t, RecType), vemo::QS_PROCESS);
    return {s, {}};
}

Fixture handleListPastExtent() {
    SnapshotBuilder s(FIXTURE_BASE);
    QSADDR record = s.addProcess({1, 0, 0, {}, 100, HandleList::Missing});
    // Four bytes hold just the two 16-bit handles written below, far fewer than the 100 given to
    // addProcess.
    QSADDR list = s.end() - 4;
    s.put32(record + offsetof(qsPrec_t, pFSRec), list);
    s.put16(list, 3);
    s.put16(list + 2, 4);
    return {s, {}};
}

Fixture pathWithoutNul() {
    SnapshotBuilder s(FIXTURE_BASE);
    // A copy of a sound record, moved to the very end and its NUL dropped.
    QSADDR sound = s.addFile({"C:\\EDGE", 1});
    // The name starts at offset 16 and C:\EDGE has 7 characters, so the record starts 23 bytes
    // before the end, at 0x11fe9, and its last character is the buffer's last byte.
    QSADDR edge = s.end() - ULONG(offsetof(qsFrec_t, name) + 7);
    for (ULONG offset = 0; offset < offsetof(qsFrec_t, name); offset += 4)
        s.put32(edge + offset, s.get32(sound + offset));
    s.putBytes(edge + offsetof(qsFrec_t, name), {'C', ':', '\\', 'E', 'D', 'G', 'E'});
    s.put32(FIXTURE_BASE + offsetof(qsPtrRec_t, pFSRec), edge);
    return {s, {}};
}

Fixture sftOutside() {
    SnapshotBuilder s(FIXTURE_BASE);
    QSADDR file = s.addFile({"C:\\LOST.SFT", 1});
    s.put32(file + offsetof(qsFrec_t, pSft), 0x20000);
    return {s, {}};
}

Fixture processChainLoop() {
    SnapshotBuilder s(FIXTURE_BASE);
    QSADDR first = s.addProcess({1, 0, 0, {}});
    QSADDR second = s.addProcess({2, 1, 0, {}, -1, HandleList::Direct, 0, 1});
    // The second process's thread records end where the first process begins.
    s.put32(second + offsetof(qsPrec_t, pThrdRec), first - ULONG(sizeof(vemo::qsTrec_t)));
    return {s, {}};
}

Fixture fileSystemChainLoop() {
    SnapshotBuilder s(FIXTURE_BASE);
    QSADDR first = s.addFile({"C:\\ONE", 1});
    QSADDR second = s.addFile({"C:\\TWO", 2});
    // The chain now runs ONE, TWO, ONE without an end.
    s.put32(second + offsetof(qsFrec_t, pNextRec), first);
    return {s, {}};
}

Fixture libraryChainLoop() {
    SnapshotBuilder s(FIXTURE_BASE);
    s.addProcess({1, 0, 5, {}});
    QSADDR first = s.addLibrary(7);
    QSADDR second = s.addLibrary(8);
    s.put32(second + offsetof(qsLrec_t, pNextRec), first);
    return {s, {}};
}

const std::vector<NamedFixture>& allFixtures() {
    // Built on the first call and kept until exit, so the reference stays valid. The rows hold
    // functions, not snapshots: each caller builds its own copy.
    static const std::vector<NamedFixture> fixtures = {
        {"sample-system", sampleSystem},
        {"unnamed-programs", unnamedPrograms},
        {"pointer-record-only", pointerRecordOnly},
        {"large-system", largeSystem},
        {"address-below-base", addressBelowBase},
        {"address-past-extent", addressPastExtent},
        {"record-past-extent", recordPastExtent},
        {"handle-list-past-extent", handleListPastExtent},
        {"path-without-nul", pathWithoutNul},
        {"sft-outside", sftOutside},
        {"process-chain-loop", processChainLoop},
        {"file-system-chain-loop", fileSystemChainLoop},
        {"library-chain-loop", libraryChainLoop},
    };
    return fixtures;
}

}  // namespace fixture
