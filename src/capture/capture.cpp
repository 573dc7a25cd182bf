#include "capture.h"

#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <set>

#include "chain_walk.h"
#include "vemo.h"

namespace vemo {
namespace {

const char PROCESS_RECORD[] = "process record";
const char LIBRARY_RECORD[] = "library record";

struct Processes {
    static constexpr const char* name = "process chain";
    static bool member(const Snapshot& s, QSADDR record) {
        return readUlong(s, record, offsetof(qsPrec_t, RecType), PROCESS_RECORD) == QS_PROCESS;
    }
    static QSADDR next(const Snapshot& s, QSADDR record) { return _psNextProcess(s, record); }
};

struct Libraries {
    static constexpr const char* name = "library chain";
    static bool member(const Snapshot&, QSADDR record) { return record != 0; }
    static QSADDR next(const Snapshot& s, QSADDR record) {
        return readUlong(s, record, offsetof(qsLrec_t, pNextRec), LIBRARY_RECORD);
    }
};

std::string failed(const char* format, ULONG value) {
    char line[120];
    std::snprintf(line, sizeof line, format, value);
    return line;
}

bool takeSnapshot(Platform& platform, Snapshot* snapshot, std::string* error) {
    for (ULONG cb = SNAPSHOT_BUFFER_SIZE;; cb *= 2) {
        UCHAR* buffer = platform.allocate(cb);
        if (!buffer) {
            *error = failed("cannot allocate a snapshot buffer of %" PRIu32 " bytes", cb);
            return false;
        }
        APIRET rc = platform.querySysState(QS_REQUEST_MASK, 0, 0, 0, buffer, cb, snapshot);
        if (rc == NO_ERROR)
            return true;
        if (rc != ERROR_BUFFER_OVERFLOW || cb >= SNAPSHOT_BUFFER_LIMIT) {
            *error = failed("snapshot request failed with result %" PRIu32, rc);
            return false;
        }
    }
}

std::set<USHORT> namedHandles(const Snapshot& s) {
    std::set<USHORT> handles;
    QSADDR first = readUlong(s, s.base, offsetof(qsPtrRec_t, pProcRec), "pointer record");
    for (ChainSearch<Processes> walk(s, first); !walk.atEnd(); walk.advance())
        handles.insert(readUshort(s, walk.record(), offsetof(qsPrec_t, hMte), PROCESS_RECORD));
    first = readUlong(s, s.base, offsetof(qsPtrRec_t, pLibRec), "pointer record");
    for (ChainSearch<Libraries> walk(s, first); !walk.atEnd(); walk.advance())
        handles.insert(readUshort(s, walk.record(), offsetof(qsLrec_t, hmte), LIBRARY_RECORD));
    return handles;
}

}  // namespace

bool captureSnapshot(Platform& platform, SnapshotImage* image, std::string* error) {
    Snapshot snapshot{nullptr, 0, 0};
    if (!takeSnapshot(platform, &snapshot, error))
        return false;
    image->base = snapshot.base;
    image->buffer.assign(snapshot.pBuffer, snapshot.pBuffer + snapshot.extent);
    image->modules.clear();
    try {
        for (USHORT hmte : namedHandles(snapshot)) {
            // As large a buffer as the report offers.
            UCHAR path[1024];
            APIRET rc = platform.queryModuleName(hmte, sizeof path, path);
            path[sizeof path - 1] = 0;
            image->modules[hmte] =
                ModuleAnswer{rc, rc == NO_ERROR ? std::string(reinterpret_cast<char*>(path)) : ""};
        }
    } catch (const SnapshotFault& fault) {
        *error = describe(fault);
        return false;
    }
    return true;
}

}  // namespace vemo
