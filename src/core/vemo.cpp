#include "vemo.h"

#include <cinttypes>
#include <cstring>
#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "chains.h"
#include "lookups.h"

namespace vemo {

const char POINTER_RECORD[] = "pointer record";
const char PROCESS_RECORD[] = "process record";
const char LIBRARY_RECORD[] = "library record";
const char FILESYS_RECORD[] = "file-system record";

namespace {

const char SFT_ENTRY[] = "SFT entry";
const char HANDLE_LIST[] = "handle list";
const char FILE_PATH[] = "path of file-system record";

const char NULL_MARKER[] = "\t??? null ???\n";

ULONG processUlong(const Snapshot& pSysState, QSADDR pProcess, ULONG offset) {
    return readUlong(pSysState, pProcess, offset, PROCESS_RECORD);
}

USHORT processUshort(const Snapshot& pSysState, QSADDR pProcess, ULONG offset) {
    return readUshort(pSysState, pProcess, offset, PROCESS_RECORD);
}

USHORT processKey(const Snapshot& pSysState, QSADDR pProcess) {
    return processUshort(pSysState, pProcess, offsetof(qsPrec_t, pid));
}

USHORT fileKey(const Snapshot& pSysState, QSADDR pFile) {
    QSADDR pSft = readUlong(pSysState, pFile, offsetof(qsFrec_t, pSft), FILESYS_RECORD);
    return readUshort(pSysState, pSft, offsetof(qsSft_t, sfn), SFT_ENTRY);
}

USHORT libraryKey(const Snapshot& pSysState, QSADDR pLib) {
    return readUshort(pSysState, pLib, offsetof(qsLrec_t, hmte), LIBRARY_RECORD);
}

typedef ChainWalk<ProcessChain> ProcessWalk;
typedef ChainSearch<ProcessChain> ProcessSearch;
typedef ChainWalk<FileSystemChain> FileSystemWalk;
typedef ChainSearch<FileSystemChain> FileSystemSearch;
typedef ChainSearch<LibraryChain> LibrarySearch;

// Case rules: only "A" to "Z" have a lower case, under every code page.
bool isUpper(UCHAR c) { return c >= 0x41 && c <= 0x5A; }
UCHAR fold(UCHAR c) { return isUpper(c) ? UCHAR(c + 0x20) : c; }

void lowercase(UCHAR* text) {
    for (; *text; ++text)
        *text = fold(*text);
}

UCHAR* lastOf(UCHAR* text, char c) {
    return reinterpret_cast<UCHAR*>(std::strrchr(reinterpret_cast<char*>(text), c));
}

// The path of pFile compared with fn ignoring case. Reads the path only as
// far as it takes to decide.
bool samePath(const Snapshot& pSysState, QSADDR pFile, const UCHAR* fn) {
    std::size_t available = 0;
    const UCHAR* name = bytesAt(pSysState, pFile, offsetof(qsFrec_t, name),
                                &available, FILE_PATH);
    for (std::size_t i = 0;; ++i) {
        if (i == available)
            throw SnapshotFault{FaultKind::NoNul, FILE_PATH, pFile};
        if (fold(name[i]) != fold(fn[i]))
            return false;
        if (name[i] == 0)
            return true;
    }
}

void markFile(const Snapshot& pSysState, QSADDR pFile) {
    lowercase(textAt(pSysState, pFile, offsetof(qsFrec_t, name), FILE_PATH));
}

// Where an ancestor's handle list is read. One that the report driver has
// not repaired yet is read where the repair would put it, without storing.
QSADDR ancestorHandleList(const Snapshot& pSysState, QSADDR pProcess) {
    QSADDR pFSRec = processUlong(pSysState, pProcess, offsetof(qsPrec_t, pFSRec));
    if (pFSRec)
        return pFSRec;
    QSADDR pShrMemRec = processUlong(pSysState, pProcess, offsetof(qsPrec_t, pShrMemRec));
    if (!pShrMemRec)
        return 0;
    return pShrMemRec + 2u * processUshort(pSysState, pProcess, offsetof(qsPrec_t, cShrMem));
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

// Stores the computed handle-list address into a process record that the
// platform left without one; later readers of the record rely on it.
QSADDR repairHandleList(const Snapshot& pSysState, QSADDR pProcess) {
    QSADDR pFSRec = processUlong(pSysState, pProcess, offsetof(qsPrec_t, pFSRec));
    if (pFSRec)
        return pFSRec;
    QSADDR pShrMemRec = processUlong(pSysState, pProcess, offsetof(qsPrec_t, pShrMemRec));
    if (!pShrMemRec)
        return 0;
    pFSRec = pShrMemRec + 2u * processUshort(pSysState, pProcess, offsetof(qsPrec_t, cShrMem));
    writeUlong(pSysState, pProcess, offsetof(qsPrec_t, pFSRec), pFSRec, PROCESS_RECORD);
    return pFSRec;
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

namespace {

std::string folded(const UCHAR* text, std::size_t length) {
    std::string key(reinterpret_cast<const char*>(text), length);
    for (char& c : key)
        c = char(fold(UCHAR(c)));
    return key;
}

// Module paths are compared with every file-system record for every
// process; an index by case-folded path turns that into one lookup. Records
// whose path has no NUL cannot equal a path; they are kept aside and compared
// as they stand every time, so the fault they cause surfaces as it would.
class PathIndex {
public:
    void mark(const Snapshot& pSysState, const UCHAR* fn) {
        if (!built_) {
            build(pSysState, fn);
            built_ = true;
        } else {
            for (QSADDR pFile : unterminated_)
                samePath(pSysState, pFile, fn);
        }
        auto same = byPath_.find(folded(fn, std::strlen(reinterpret_cast<const char*>(fn))));
        if (same == byPath_.end())
            return;
        for (QSADDR pFile : same->second)
            markFile(pSysState, pFile);
    }

private:
    // One walk of the chain, reading each path as a plain comparison with
    // fn would.
    void build(const Snapshot& pSysState, const UCHAR* fn) {
        for (FileSystemSearch search(pSysState, FileSystemChain::first(pSysState));
             !search.atEnd(); search.advance()) {
            QSADDR pFile = search.record();
            std::size_t available = 0;
            const UCHAR* name = bytesAt(pSysState, pFile, offsetof(qsFrec_t, name), &available,
                                        FILE_PATH);
            const void* nul = std::memchr(name, 0, available);
            if (!nul) {
                unterminated_.push_back(pFile);
                samePath(pSysState, pFile, fn);
                continue;
            }
            std::size_t length = std::size_t(static_cast<const UCHAR*>(nul) - name);
            byPath_[folded(name, length)].push_back(pFile);
        }
    }

    bool built_ = false;
    std::unordered_map<std::string, std::vector<QSADDR>> byPath_;
    std::vector<QSADDR> unterminated_;
};

// What the ancestors of a process hold, for the handles of the process being
// listed: one ancestor walk for all of them, read only as far as the
// questions so far have needed, in the order the plain walk reads. Siblings
// share it: their ancestors and the lists they hold are the same.
class AncestorNumbers {
public:
    AncestorNumbers() : held_(keyTable<ULONG>()) {}

    bool ready() const { return held_ != nullptr; }

    // Whether an ancestor along the parent links from pid holds fh.
    bool hold(const Snapshot& pSysState, ULONG pid, USHORT fh) {
        if (!started_ || pid != pid_)
            restart(pid);
        if (held_[fh] == generation_)
            return true;
        for (;;) {
            switch (step_) {
            case Step::Done:
                return false;
            case Step::FindFirst:
                if (QSADDR first = findpid(pSysState, pid_)) {
                    loop_.emplace(first);
                    enter(pSysState, first);
                } else {
                    step_ = Step::Done;
                }
                break;
            case Step::Scan: {
                if (index_ >= count_) {
                    step_ = Step::Next;
                    break;
                }
                USHORT entry = readListEntry(pSysState, list_, index_, HANDLE_LIST);
                if (entry == 0 || entry == 0xFFFF) {
                    step_ = Step::Next;
                    break;
                }
                ++index_;
                held_[entry] = generation_;
                if (entry == fh)
                    return true;
                break;
            }
            case Step::Next: {
                USHORT ppid = processUshort(pSysState, ancestor_, offsetof(qsPrec_t, ppid));
                QSADDR next = findpid(pSysState, ppid);
                // A loop of parent links that holds the number nowhere
                // leaves it new.
                if (!next || loop_->revisits(next))
                    step_ = Step::Done;
                else
                    enter(pSysState, next);
                break;
            }
            }
        }
    }

private:
    enum class Step { FindFirst, Scan, Next, Done };

    void restart(ULONG pid) {
        started_ = true;
        pid_ = pid;
        step_ = Step::FindFirst;
        if (++generation_ == 0) {
            std::fill(held_.get(), held_.get() + 0x10000, 0);
            generation_ = 1;
        }
    }

    void enter(const Snapshot& pSysState, QSADDR ancestor) {
        ancestor_ = ancestor;
        count_ = processUshort(pSysState, ancestor, offsetof(qsPrec_t, cFH));
        list_ = count_ ? ancestorHandleList(pSysState, ancestor) : 0;
        if (!list_)
            count_ = 0;
        index_ = 0;
        step_ = Step::Scan;
    }

    std::unique_ptr<ULONG[], FreeTable> held_;
    ULONG generation_ = 0;
    bool started_ = false;
    ULONG pid_ = 0;
    Step step_ = Step::Done;
    std::optional<LoopDetector> loop_;
    QSADDR ancestor_ = 0;
    QSADDR list_ = 0;
    ULONG count_ = 0;
    ULONG index_ = 0;
};

}  // namespace

struct Lookups {
    explicit Lookups(const Snapshot& snapshot)
        : processes(snapshot), files(snapshot), libraries(snapshot) {}
    bool ready() const {
        return processes.ready() && files.ready() && libraries.ready() && ownEntries.ready() &&
               ancestors.ready();
    }

    FirstByKey<ProcessChain, processKey> processes;
    FirstByKey<FileSystemChain, fileKey> files;
    FirstByKey<LibraryChain, libraryKey> libraries;
    ListPrefix ownEntries;
    AncestorNumbers ancestors;
    PathIndex paths;
};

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
        if (lookups->ownEntries.holds(pSysState, fh, usl, ct, HANDLE_LIST))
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
    // Marking twice is harmless, so a search serves.
    for (FileSystemSearch search(pSysState, FileSystemChain::first(pSysState));
         !search.atEnd(); search.advance()) {
        if (samePath(pSysState, search.record(), fn))
            markFile(pSysState, search.record());
    }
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

bool takeSnapshot(Platform& platform, Snapshot* pSysState, std::string* error) {
    char line[100];
    for (ULONG cb = SNAPSHOT_BUFFER_SIZE;; cb *= 2) {
        UCHAR* buffer = platform.allocate(cb);
        if (!buffer) {
            std::snprintf(line, sizeof line,
                          "cannot allocate a snapshot buffer of %" PRIu32 " bytes", cb);
            *error = line;
            return false;
        }
        APIRET rcApi = platform.querySysState(QS_REQUEST_MASK, 0, 0, 0, buffer, cb, pSysState);
        if (rcApi == NO_ERROR)
            return true;
        if (rcApi != ERROR_BUFFER_OVERFLOW || cb >= SNAPSHOT_BUFFER_LIMIT) {
            std::snprintf(line, sizeof line, "snapshot request failed with result %" PRIu32,
                          rcApi);
            *error = line;
            return false;
        }
    }
}

int vemo(Platform& platform, std::FILE* out, std::FILE* err, bool indexed) {
    Snapshot pSysState{nullptr, 0, 0};
    std::string error;
    if (!takeSnapshot(platform, &pSysState, &error)) {
        std::fprintf(err, "vemo: %s\n", error.c_str());
        return 1;
    }
    // Without memory for the indexes the lookups walk their chains.
    std::unique_ptr<Lookups> lookups(indexed ? new (std::nothrow) Lookups(pSysState) : nullptr);
    if (lookups && lookups->ready())
        pSysState.pLookups = lookups.get();
    try {
        report(platform, pSysState, out);
    } catch (const SnapshotFault& fault) {
        std::fflush(out);
        std::fprintf(err, "vemo: %s\n", describe(fault).c_str());
        return 1;
    }
    if (std::fflush(out) != 0 || std::ferror(out)) {
        std::fputs("vemo: cannot write the report to standard output\n", err);
        return 1;
    }
    return 0;
}

}  // namespace vemo
