#include "vemo.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "attribution.h"
#include "file_lines.h"
#include "line_format.h"
#include "process_naming.h"
#include "snapshot_request.h"
#include "snapshot_tables.h"

namespace vemo {

namespace {

const char NULL_MARKER[] = "\t??? null ???\n";

// A handle list may name its files in any order: the file lines a few
// handles ahead are asked for early, so that their reads overlap.
const ULONG LOOK_AHEAD = 8;

void prefetchFile(const SnapshotTables& tables, ULONG pFile) {
#if defined(__GNUC__)
    if (pFile == NONE)
        return;
    const FileRow& row = tables.files[pFile];
    __builtin_prefetch(tables.bytes + row.sft);
    __builtin_prefetch(tables.bytes + row.record + offsetof(qsFrec_t, name));
#else
    (void)tables;
    (void)pFile;
#endif
}

// Leaves in pszBuffer the name of the process and notes its program file
// as accounted for.
void nameProcess(Platform& platform, const SnapshotTables& tables, const ProcessRow& process,
                 Marks* marks, UCHAR* pszNameBuf, UCHAR* pszBuffer) {
    // A process the service cannot name gets an empty name, never the
    // previous process's.
    pszBuffer[0] = 0;
    APIRET apiReturnCode = platform.queryModuleName(process.hMte, 1024, pszNameBuf);
    if (apiReturnCode == ERROR_INVALID_HANDLE) {
        if (mte(tables, process.hMte))
            std::strcpy(reinterpret_cast<char*>(pszBuffer), "winos2");
        return;
    }
    if (apiReturnCode != NO_ERROR)
        return;
    pszNameBuf[1023] = 0;
    named_ofh(marks, pszNameBuf);
    baseName(pszNameBuf, pszBuffer);
}

void report(Platform& platform, const SnapshotTables& tables, const Attribution& attribution,
            std::FILE* out) {
    UCHAR pszNameBuf[1024] = {0};
    UCHAR pszBuffer[1024] = {0};
    Marks marks;
    marks.listed.assign(tables.files.size(), false);

    std::fputs("PID\tPPID\t#OPEN\tPROCESS\n", out);
    for (ULONG pProcess = 0; pProcess < tables.processes.size(); ++pProcess) {
        const ProcessRow& process = tables.processes[pProcess];
        nameProcess(platform, tables, process, &marks, pszNameBuf, pszBuffer);
        // "%d\t%d\t#%d\t%s\n": the fields are 16-bit, never negative.
        char head[32];
        char* p = putDecimal(head, process.pid);
        *p++ = '\t';
        p = putDecimal(p, process.ppid);
        std::memcpy(p, "\t#", 2);
        p = putDecimal(p + 2, process.cFH);
        *p++ = '\t';
        std::fwrite(head, 1, std::size_t(p - head), out);
        putText(out, pszBuffer, false);
        std::fputc('\n', out);
        if (!process.hasList) {
            std::fputs(NULL_MARKER, out);
            continue;
        }
        NewHandles handles = attribution.isnfh(pProcess);
        for (ULONG i = 0; i < handles.count; ++i) {
            if (i + LOOK_AHEAD < handles.count)
                prefetchFile(tables, ofh(tables, handles.numbers[i + LOOK_AHEAD]));
            ULONG pFile = ofh(tables, handles.numbers[i]);
            if (pFile == NONE)
                continue;
            marks.listed[pFile] = true;
            printfilerec(tables, out, "\t", pFile, true);
        }
    }
    std::fputs("\n\n", out);
    lsfn(tables, marks, out, 0);
}

}  // namespace

int vemo(Platform& platform, std::FILE* out, std::FILE* err, const char* program) {
    SnapshotBuffer buffer;
    std::string error;
    if (!takeSnapshot(platform, &buffer, &error)) {
        std::fprintf(err, "%s: %s\n", program, error.c_str());
        return 1;
    }
    Snapshot pSysState{buffer.block.get(), buffer.place.base, buffer.place.extent};
    try {
        SnapshotTables tables;
        decodeSnapshot(pSysState, &tables);
        Attribution attribution(tables);
        report(platform, tables, attribution, out);
    } catch (const SnapshotFault& fault) {
        std::fprintf(err, "%s: %s\n", program, describe(fault).c_str());
        return 1;
    } catch (const std::bad_alloc&) {
        std::fflush(out);
        std::fprintf(err, "%s: out of memory while writing the report\n", program);
        return 1;
    }
    errno = 0;
    if (std::fflush(out) != 0 || std::ferror(out)) {
        // A write that failed before the last flush may have left no errno.
        std::fprintf(err, "%s: cannot write the report to standard output: %s\n", program,
                     std::strerror(errno ? errno : EIO));
        return 1;
    }
    return 0;
}

}  // namespace vemo
