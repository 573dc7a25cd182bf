#include "os2_model.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "process_naming.h"
#include "snapshot_request.h"

namespace vemo {

namespace {

void addFiles(const SnapshotTables& tables, SnapshotModel* model) {
    model->files.reserve(tables.files.size());
    for (const FileRow& row : tables.files) {
        const UCHAR* sft = tables.bytes + row.sft;
        const char* path =
            reinterpret_cast<const char*>(tables.bytes + row.record + offsetof(qsFrec_t, name));
        ModelFile file;
        file.number = ushortAt(sft + offsetof(qsSft_t, sfn));
        file.kind = ushortAt(sft + offsetof(qsSft_t, attr));
        file.access = ushortAt(sft + offsetof(qsSft_t, mode));
        file.size = ulongAt(sft + offsetof(qsSft_t, size));
        file.path = model->addText(path, std::strlen(path));
        model->files.push_back(file);
    }
}

// The handle lists as spans of one pool of file rows. Lists of a kernel's
// snapshot may share or overlap their entries; each list byte is turned
// into a row once, so that overlapping lists cost the bytes they cover,
// not their lengths. Entries that name no file are left out. Lists at even
// and at odd positions cannot share entries, so each parity is swept
// alone.
void addHandleLists(const SnapshotTables& tables, SnapshotModel* model) {
    struct Endpoint {
        ULONG position;
        ULONG process;
        bool end;
    };
    // No parity's pool is longer than its lists together, nor than the
    // entries the snapshot has room for. Room reserved and never used costs
    // no memory that is touched.
    std::uint64_t entries[2] = {0, 0};
    for (const ProcessRow& row : tables.processes)
        if (row.hasList)
            entries[row.list % 2] += row.listLength;
    model->handles.reserve(std::size_t(std::min<std::uint64_t>(entries[0], tables.extent / 2) +
                                       std::min<std::uint64_t>(entries[1], tables.extent / 2)));
    for (ULONG parity = 0; parity < 2; ++parity) {
        std::vector<Endpoint> endpoints;
        for (ULONG i = 0; i < tables.processes.size(); ++i) {
            const ProcessRow& row = tables.processes[i];
            if (row.hasList && row.listLength != 0 && row.list % 2 == parity) {
                endpoints.push_back(Endpoint{row.list, i, false});
                endpoints.push_back(Endpoint{row.list + 2u * row.listLength, i, true});
            }
        }
        std::sort(endpoints.begin(), endpoints.end(),
                  [](const Endpoint& a, const Endpoint& b) { return a.position < b.position; });
        ULONG open = 0;
        ULONG cursor = 0;
        for (const Endpoint& e : endpoints) {
            if (open != 0) {
                for (const UCHAR* p = tables.bytes + cursor; p != tables.bytes + e.position; p += 2) {
                    ULONG file = ofh(tables, ushortAt(p));
                    if (file != NONE)
                        model->handles.push_back(file);
                }
            }
            cursor = e.position;
            ModelProcess& process = model->processes[e.process];
            if (e.end) {
                process.listLength = ULONG(model->handles.size()) - process.listStart;
                --open;
            } else {
                process.listStart = ULONG(model->handles.size());
                ++open;
            }
        }
    }
}

// What the module service says of each process's program: its path, and
// the name the process line shows. Asked once per module handle.
class ProcessNames {
public:
    ProcessNames(Os2KernelServices& platform, const SnapshotTables& tables, SnapshotModel* model)
        : platform_(platform), tables_(tables), model_(model) {}

    void name(USHORT hMte, ModelProcess* process) {
        if (hMte >= known_.size())
            known_.resize(std::size_t(hMte) + 1);
        Known& known = known_[hMte];
        if (!known.asked) {
            known = ask(hMte);
            known.asked = true;
        }
        process->programPath = known.path;
        process->command = known.name;
    }

private:
    struct Known {
        bool asked = false;
        TextRef path;
        TextRef name;
    };

    Known ask(USHORT hMte) {
        Known known;
        // A process the service cannot name gets an empty name.
        APIRET rc = platform_.queryModuleName(hMte, sizeof pszNameBuf_, pszNameBuf_);
        if (rc == ERROR_INVALID_HANDLE) {
            known.name = model_->addText(mte(tables_, hMte) ? "winos2" : "");
            return known;
        }
        if (rc != NO_ERROR) {
            known.name = model_->addText("");
            return known;
        }
        pszNameBuf_[sizeof pszNameBuf_ - 1] = 0;
        const char* path = reinterpret_cast<const char*>(pszNameBuf_);
        known.path = model_->addText(path, std::strlen(path));
        baseName(pszNameBuf_, pszBuffer_);
        const char* name = reinterpret_cast<const char*>(pszBuffer_);
        known.name = model_->addText(name, std::strlen(name));
        return known;
    }

    Os2KernelServices& platform_;
    const SnapshotTables& tables_;
    SnapshotModel* model_;
    std::vector<Known> known_;
    UCHAR pszNameBuf_[1024] = {0};
    UCHAR pszBuffer_[1024] = {0};
};

}  // namespace

void modelFromTables(Os2KernelServices& platform, const SnapshotTables& tables, SnapshotModel* model) {
    model->convention = Convention::Os2;
    // Every path and name is a text of the snapshot or an answer of the
    // module service, at most one per module handle.
    model->text.reserve(tables.extent + std::size_t(2048) * std::min<std::size_t>(
                                            tables.processes.size(), 0x10000));
    addFiles(tables, model);
    model->processes.resize(tables.processes.size());
    ProcessNames names(platform, tables, model);
    for (ULONG i = 0; i < tables.processes.size(); ++i) {
        const ProcessRow& row = tables.processes[i];
        ModelProcess& process = model->processes[i];
        process.pid = row.pid;
        process.ppid = row.ppid;
        process.handleCount = row.cFH;
        process.hasList = row.hasList;
        names.name(row.hMte, &process);
    }
    addHandleLists(tables, model);
}

bool takeModel(Os2KernelServices& platform, SnapshotModel* model, std::string* error) {
    SnapshotBuffer buffer;
    if (!takeSnapshot(platform, &buffer, error))
        return false;
    Snapshot pSysState{buffer.block.get(), buffer.place.base, buffer.place.extent};
    try {
        SnapshotTables tables;
        decodeSnapshot(pSysState, &tables);
        modelFromTables(platform, tables, model);
    } catch (const SnapshotFault& fault) {
        *error = describe(fault);
        return false;
    }
    return true;
}

}  // namespace vemo
