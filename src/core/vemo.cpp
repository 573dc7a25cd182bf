#include "vemo.h"

#include <cinttypes>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "lookups.h"
#include "record_access.h"

namespace vemo {

const char POINTER_RECORD[] = "pointer record";
const char PROCESS_RECORD[] = "process record";
const char LIBRARY_RECORD[] = "library record";
const char FILESYS_RECORD[] = "file-system record";

namespace {

const char NULL_MARKER[] = "\t??? null ???\n";

UCHAR* lastOf(UCHAR* text, char c) {
    return reinterpret_cast<UCHAR*>(std::strrchr(reinterpret_cast<char*>(text), c));
}

// Leaves in pszBuffer the name of the process: the base name of its module
// file without extension, in lower case. Marks the module's file-system
// records as accounted for.
void nameProcess(Platform& platform, const Snapshot& pSysState, QSADDR pProcess,
                 UCHAR* pszNameBuf, UCHAR* pszBuffer) {
    USHORT hMte = processUshort(pSysState, pProcess, offsetof(qsPrec_t, hMte));
    // A process the service cannot name gets an empty name, never the
    // previous process's.
    pszBuffer[0] = 0;
    APIRET apiReturnCode = platform.queryModuleName(hMte, 1024, pszNameBuf);
    if (apiReturnCode == ERROR_INVALID_HANDLE) {
        if (mte(pSysState, hMte))
            std::strcpy(reinterpret_cast<char*>(pszBuffer), "winos2");
        return;
    }
    if (apiReturnCode != NO_ERROR)
        return;
    pszNameBuf[1023] = 0;
    named_ofh(pSysState, pszNameBuf);
    UCHAR* pszEnd = lastOf(pszNameBuf, '.');
    if (pszEnd)
        *pszEnd = 0;
    pszEnd = lastOf(pszNameBuf, '\\');
    pszEnd = pszEnd ? pszEnd + 1 : pszNameBuf;
    lowercase(pszEnd);
    std::strcpy(reinterpret_cast<char*>(pszBuffer), reinterpret_cast<char*>(pszEnd));
}

void listProcess(Platform& platform, const Snapshot& pSysState, QSADDR pProcess,
                 std::FILE* out, UCHAR* pszNameBuf, UCHAR* pszBuffer) {
    nameProcess(platform, pSysState, pProcess, pszNameBuf, pszBuffer);
    USHORT pid = processUshort(pSysState, pProcess, offsetof(qsPrec_t, pid));
    USHORT ppid = processUshort(pSysState, pProcess, offsetof(qsPrec_t, ppid));
    USHORT cFH = processUshort(pSysState, pProcess, offsetof(qsPrec_t, cFH));
    std::fprintf(out, "%d\t%d\t#%d\t%s\n", int(pid), int(ppid), int(cFH),
                 reinterpret_cast<const char*>(pszBuffer));

    QSADDR pFSRec = repairHandleList(pSysState, pProcess);
    if (!pFSRec) {
        std::fputs(NULL_MARKER, out);
        return;
    }
    for (LONG file = 0; file < LONG(cFH); ++file) {
        USHORT entry = readListEntry(pSysState, pFSRec, ULONG(file), HANDLE_LIST);
        if (entry == 0 || entry == 0xFFFF)
            break;
        if (!isnfh(pSysState, ppid, entry, pFSRec, file))
            continue;
        QSADDR pFile = ofh(pSysState, entry);
        if (!pFile)
            continue;
        markFile(pSysState, pFile);
        printfilerec(pSysState, out, "\t", pFile);
    }
}

void report(Platform& platform, const Snapshot& pSysState, std::FILE* out) {
    UCHAR pszNameBuf[1024] = {0};
    UCHAR pszBuffer[1024] = {0};
    std::fputs("PID\tPPID\t#OPEN\tPROCESS\n", out);
    for (ProcessWalk walk(pSysState, ProcessChain::first(pSysState)); !walk.atEnd();
         walk.advance())
        listProcess(platform, pSysState, walk.record(), out, pszNameBuf, pszBuffer);
    std::fputs("\n\n", out);
    lsfn(pSysState, out, 0);
}

}  // namespace

QSADDR _psNextProcess(const Snapshot& pSysState, QSADDR Record) {
    QSADDR pThrdRec = processUlong(pSysState, Record, offsetof(qsPrec_t, pThrdRec));
    USHORT cTCB = processUshort(pSysState, Record, offsetof(qsPrec_t, cTCB));
    return pThrdRec + ULONG(cTCB) * ULONG(sizeof(qsTrec_t));
}

QSADDR findpid(const Snapshot& pSysState, PID pid) {
    if (pSysState.pLookups)
        return pSysState.pLookups->processes.find(pid);
    for (ProcessSearch search(pSysState, ProcessChain::first(pSysState)); !search.atEnd();
         search.advance()) {
        if (processKey(pSysState, search.record()) == pid)
            return search.record();
    }
    return 0;
}

LONG duplicate(const Snapshot& pSysState, USHORT fh, QSADDR usl, LONG ct) {
    for (LONG i = 0; i < ct; ++i) {
        USHORT entry = readListEntry(pSysState, usl, ULONG(i), HANDLE_LIST);
        if (entry == 0 || entry == 0xFFFF)
            break;
        if (entry == fh)
            return 1;
    }
    return 0;
}

LONG isnfh(const Snapshot& pSysState, ULONG pid, USHORT fh, QSADDR usl, LONG ct) {
    if (Lookups* lookups = pSysState.pLookups) {
        if (lookups->ownEntries.holds(pSysState, fh, usl, ct))
            return 0;
        return lookups->ancestors.hold(pSysState, pid, fh) ? 0 : 1;
    }
    if (duplicate(pSysState, fh, usl, ct))
        return 0;
    QSADDR pProcess = findpid(pSysState, pid);
    // Parent links may loop without passing through the process being
    // listed; such a loop that holds the number nowhere leaves it new.
    LoopDetector loop(pProcess);
    while (pProcess) {
        USHORT cFH = processUshort(pSysState, pProcess, offsetof(qsPrec_t, cFH));
        if (cFH != 0) {
            QSADDR list = ancestorHandleList(pSysState, pProcess);
            if (list && duplicate(pSysState, fh, list, LONG(cFH)))
                return 0;
        }
        pid = processUshort(pSysState, pProcess, offsetof(qsPrec_t, ppid));
        pProcess = findpid(pSysState, pid);
        if (pProcess && loop.revisits(pProcess))
            break;
    }
    return 1;
}

QSADDR ofh(const Snapshot& pSysState, USHORT hSysFile) {
    if (pSysState.pLookups)
        return pSysState.pLookups->files.find(hSysFile);
    for (FileSystemSearch search(pSysState, FileSystemChain::first(pSysState));
         !search.atEnd(); search.advance()) {
        if (fileKey(pSysState, search.record()) == hSysFile)
            return search.record();
    }
    return 0;
}

void named_ofh(const Snapshot& pSysState, const UCHAR* fn) {
    if (pSysState.pLookups) {
        pSysState.pLookups->paths.mark(pSysState, fn);
        return;
    }
    markEqualPaths(pSysState, FileSystemChain::first(pSysState), fn);
}

QSADDR mte(const Snapshot& pSysState, USHORT hMte) {
    if (pSysState.pLookups)
        return pSysState.pLookups->libraries.find(hMte);
    for (LibrarySearch search(pSysState, LibraryChain::first(pSysState)); !search.atEnd();
         search.advance()) {
        if (libraryKey(pSysState, search.record()) == hMte)
            return search.record();
    }
    return 0;
}

LONG printfilerec(const Snapshot& pSysState, std::FILE* fp, const char* s, QSADDR pFile) {
    QSADDR pSft = readUlong(pSysState, pFile, offsetof(qsFrec_t, pSft), FILESYS_RECORD);
    USHORT sfn = readUshort(pSysState, pSft, offsetof(qsSft_t, sfn), SFT_ENTRY);
    ULONG size = readUlong(pSysState, pSft, offsetof(qsSft_t, size), SFT_ENTRY);
    ULONG attrib = readUshort(pSysState, pSft, offsetof(qsSft_t, attr), SFT_ENTRY);
    USHORT mode = readUshort(pSysState, pSft, offsetof(qsSft_t, mode), SFT_ENTRY);
    const UCHAR* name = textAt(pSysState, pFile, offsetof(qsFrec_t, name), FILE_PATH);
    // Sizes of 2 GiB and more print unsigned, never as negative numbers.
    return std::fprintf(fp, "%s%u\t%8" PRIu32 " %c%c%c%c%c%c 0x%04x %s\n", s, unsigned(sfn), size,
                        attrib & 0x20 ? 'a' : '-', attrib & 0x10 ? 'd' : '-',
                        attrib & 0x08 ? 'l' : '-', attrib & 0x04 ? 's' : '-',
                        attrib & 0x02 ? 'h' : '-', attrib & 0x01 ? 'r' : '-', unsigned(mode),
                        reinterpret_cast<const char*>(name));
}

void lsfn(const Snapshot& pSysState, std::FILE* out, LONG bAll) {
    QSADDR files = FileSystemChain::first(pSysState);
    std::fputs("SFN\t  SIZE   ATTRIB PATH\n", out);
    for (FileSystemWalk walk(pSysState, files); !walk.atEnd(); walk.advance()) {
        QSADDR pFile = walk.record();
        LONG bShow = bAll;
        if (!bShow) {
            // The first significant character: the second byte behind a
            // leading backslash.
            UCHAR first = readUchar(pSysState, pFile, offsetof(qsFrec_t, name), FILE_PATH);
            if (first == '\\')
                first = readUchar(pSysState, pFile, offsetof(qsFrec_t, name) + 1, FILE_PATH);
            bShow = isUpper(first);
        }
        if (bShow)
            printfilerec(pSysState, out, "", pFile);
    }
}

int vemo(Platform& platform, std::FILE* out, std::FILE* err, const char* program,
         bool indexed) {
    SnapshotBuffer buffer;
    std::string error;
    if (!takeSnapshot(platform, &buffer, &error)) {
        std::fprintf(err, "%s: %s\n", program, error.c_str());
        return 1;
    }
    Snapshot pSysState{buffer.block.get(), buffer.place.base, buffer.place.extent};
    // Without memory for the indexes the lookups walk their chains.
    std::unique_ptr<Lookups> lookups;
    if (indexed) {
        try {
            lookups.reset(new Lookups(pSysState));
        } catch (const std::bad_alloc&) {
        }
    }
    if (lookups && lookups->ready())
        pSysState.pLookups = lookups.get();
    try {
        report(platform, pSysState, out);
    } catch (const SnapshotFault& fault) {
        std::fflush(out);
        std::fprintf(err, "%s: %s\n", program, describe(fault).c_str());
        return 1;
    } catch (const std::bad_alloc&) {
        std::fflush(out);
        std::fprintf(err, "%s: out of memory while writing the report\n", program);
        return 1;
    }
    if (std::fflush(out) != 0 || std::ferror(out)) {
        std::fprintf(err, "%s: cannot write the report to standard output\n", program);
        return 1;
    }
    return 0;
}

}  // namespace vemo
