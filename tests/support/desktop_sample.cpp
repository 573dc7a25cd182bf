#include "desktop_sample.h"

#include <cstddef>
#include <string>

#include "snapshot_image.h"
#include "snapshot_builder.h"

namespace fixture {
namespace {

using vemo::qsGrec_t;
using vemo::qsLrec_t;
using vemo::qsPrec_t;
using vemo::qsPtrRec_t;

const ULONG BASE = 0x00150000;  // where the buffer lay in the caller's memory

// Open modes: access, sharing and inheritance bits.
const USHORT READ_DENY_NONE = 0x0040;
const USHORT READ_WRITE_DENY_NONE = 0x0042;
const USHORT READ_WRITE_DENY_WRITE = 0x0022;
const USHORT WRITE_DENY_WRITE = 0x0021;
const USHORT READ_DENY_WRITE_PRIVATE = 0x00A0;  // not inherited
const USHORT SWAP_MODE = 0x0092;               // read-write, exclusive, not inherited

// Attributes.
const USHORT ARCHIVED = 0x20;
const USHORT READ_ONLY = 0x01;
const USHORT HIDDEN = 0x02;
const USHORT SYSTEM = 0x04;

struct Module {
    USHORT hmte;
    const char* path;
    ULONG size;
};

// Every module the loader holds, programs first: the library chain lists
// them all, and the loader keeps each file open.
const Module PROGRAMS[] = {
    {0x0105, "C:\\OS2\\PMSHELL.EXE", 5136},
    {0x0112, "C:\\OS2\\CMD.EXE", 94208},
    {0x0131, "C:\\OS2\\E.EXE", 57344},
    {0x0147, "C:\\TOOLS\\ZIP.EXE", 131072},
    {0x0153, "D:\\APPS\\LEDGER\\LEDGER.EXE", 412160},
};
const Module LIBRARIES[] = {
    {0x0160, "C:\\OS2\\DLL\\PMWIN.DLL", 301056},
    {0x0161, "C:\\OS2\\DLL\\PMGPI.DLL", 478720},
    {0x0162, "C:\\OS2\\DLL\\PMSHAPI.DLL", 151552},
    {0x0170, "D:\\APPS\\LEDGER\\LEDGCALC.DLL", 98304},
};
// The DOS and Windows session's kernel module: in the library chain, but the
// module-name service cannot name it.
const USHORT SESSION_MODULE = 0x0180;

}  // namespace

std::vector<vemo::UCHAR> desktopSampleImage() {
    SnapshotBuilder s(BASE, 0x1800);

    // The global record right behind the pointer record.
    s.put32(BASE + offsetof(qsPtrRec_t, pGlobalRec), BASE + sizeof(qsPtrRec_t));

    // System file numbers: 1-6 the loader's module files, then open files in
    // the order they were opened.
    const USHORT CONSOLE = 20, USER_INI = 21, SYSTEM_INI = 22, SHELL_LOG = 23, TODO = 24,
                 ARCHIVE = 25, LOG_AGAIN = 26, LEDGER_DATA = 27, LEDGER_INI = 28,
                 PROGMAN_INI = 29, SWAP = 30, CONFIG = 31;

    // The desktop shell, the command shell it started, and the command
    // shell's children: an editor and an archiver that inherit its console
    // and its log, the archiver opening the log once more for itself.
    s.addProcess({1, 0, 0x0105, {USER_INI, SYSTEM_INI}, -1, HandleList::Direct, 0, 4});
    s.addProcess({2, 1, 0x0112, {CONSOLE, CONSOLE, CONSOLE, SHELL_LOG}, -1, HandleList::Direct,
                  0, 1});
    s.addProcess({3, 2, 0x0131, {CONSOLE, CONSOLE, CONSOLE, SHELL_LOG, TODO}, -1,
                  HandleList::Direct, 0, 2});
    s.addProcess({4, 2, 0x0147, {CONSOLE, CONSOLE, CONSOLE, SHELL_LOG, ARCHIVE, LOG_AGAIN}, -1,
                  HandleList::Direct, 0, 1});
    // A program with libraries of its own, started from the desktop.
    s.addProcess({5, 1, 0x0153, {LEDGER_DATA, LEDGER_INI}, -1, HandleList::Direct, 0, 3});
    // The DOS and Windows session.
    s.addProcess({6, 1, SESSION_MODULE, {PROGMAN_INI}, -1, HandleList::Direct, 0, 2});

    USHORT sfn = 1;
    Modules modules;
    for (const Module& program : PROGRAMS) {
        s.addFile({program.path, sfn++, program.size, ARCHIVED | READ_ONLY, READ_DENY_NONE});
        modules[program.hmte] = {0, program.path};
    }
    for (const Module& library : LIBRARIES) {
        s.addFile({library.path, sfn++, library.size, ARCHIVED | READ_ONLY, READ_DENY_NONE});
        modules[library.hmte] = {0, library.path};
    }
    modules[SESSION_MODULE] = {vemo::ERROR_INVALID_HANDLE, ""};

    s.addFile({"\\DEV\\CON", CONSOLE, 0, 0, READ_WRITE_DENY_NONE});
    s.addFile({"C:\\OS2\\OS2.INI", USER_INI, 48213, ARCHIVED, READ_WRITE_DENY_WRITE});
    s.addFile({"C:\\OS2\\OS2SYS.INI", SYSTEM_INI, 31744, ARCHIVED | HIDDEN, READ_WRITE_DENY_WRITE});
    // Opened by the command shell and again by the archiver: one record,
    // one SFT entry for each open.
    s.addFile({"C:\\HOME\\SESSION.LOG", SHELL_LOG, 2210, ARCHIVED, WRITE_DENY_WRITE, {LOG_AGAIN}});
    s.addFile({"C:\\HOME\\TODO.TXT", TODO, 731, ARCHIVED, READ_WRITE_DENY_WRITE});
    s.addFile({"C:\\HOME\\BACKUP.ZIP", ARCHIVE, 1048576, ARCHIVED, WRITE_DENY_WRITE});
    s.addFile({"D:\\APPS\\LEDGER\\1999.LDG", LEDGER_DATA, 65536, ARCHIVED, READ_WRITE_DENY_WRITE});
    s.addFile({"D:\\APPS\\LEDGER\\LEDGER.INI", LEDGER_INI, 1024, ARCHIVED, READ_DENY_WRITE_PRIVATE});
    s.addFile({"C:\\WINOS2\\PROGMAN.INI", PROGMAN_INI, 412, ARCHIVED, READ_WRITE_DENY_NONE});
    // Held by the system itself, by no process.
    s.addFile({"C:\\SWAPPER.DAT", SWAP, 20971520, SYSTEM | HIDDEN, SWAP_MODE});
    s.addFile({"C:\\CONFIG.SYS", CONFIG, 4297, ARCHIVED, READ_DENY_NONE});

    // The library chain: every module with its name.
    auto addModule = [&](USHORT hmte, const std::string& path) {
        QSADDR record = s.addLibrary(hmte);
        s.put16(record + offsetof(qsLrec_t, fFlat), 1);
        std::vector<UCHAR> name(path.begin(), path.end());
        name.push_back(0);
        s.put32(record + offsetof(qsLrec_t, pName), s.addBytes(name));
    };
    for (const Module& program : PROGRAMS)
        addModule(program.hmte, program.path);
    for (const Module& library : LIBRARIES)
        addModule(library.hmte, library.path);
    addModule(SESSION_MODULE, "VDMKRNL");

    ULONG threads = 4 + 1 + 2 + 1 + 3 + 2;
    s.put32(BASE + sizeof(qsPtrRec_t) + offsetof(qsGrec_t, cThrds), threads);
    s.put32(BASE + sizeof(qsPtrRec_t) + offsetof(qsGrec_t, cMFTNodes), 20);

    // The snapshot ends with its last record.
    ULONG extent = ULONG(s.bytes().size());
    while (extent > 0 && s.bytes()[extent - 1] == 0)
        --extent;
    s.truncate((extent + 3) & ~3u);
    return vemo::serializeImage(vemo::SnapshotImage{s.base(), s.bytes(), modules});
}

}  // namespace fixture
