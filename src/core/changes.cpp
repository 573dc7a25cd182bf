#include "changes.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "attribution.h"
#include "linux_lines.h"

namespace vemo {

namespace {

void appendNumber(std::string* key, std::uint64_t value) {
    key->append(std::to_string(value));
    key->push_back(':');
}

// Who a process is across snapshots.
std::string processKey(const SnapshotModel& model, std::uint32_t row, bool byStart) {
    const ModelProcess& process = model.processes[row];
    std::string key;
    appendNumber(&key, process.pid);
    if (byStart) {
        appendNumber(&key, model.startTimes[row]);
        return key;
    }
    appendNumber(&key, process.ppid);
    if (model.convention == Convention::Linux)
        appendProcessName(&key, model, process);
    else
        key += model.textOf(process.command);
    return key;
}

// What a file is across snapshots: its device and inode, else its kind and
// the text that names it (a pipe's, a socket's endpoints).
void appendObjectKey(std::string* key, const SnapshotModel& model, std::uint32_t row) {
    const bool identities = model.identities.size() == model.files.size();
    if (identities && model.identities[row].known) {
        key->push_back('i');
        appendNumber(key, model.identities[row].device);
        appendNumber(key, model.identities[row].inode);
        return;
    }
    const ModelFile& file = model.files[row];
    key->push_back('t');
    appendNumber(key, file.kind);
    key->append(model.textOf(file.path));
}

struct KeyedHolding {
    std::string key;
    Change change;
};

// The holdings of a process: each descriptor of its list, then each of its
// holdings besides descriptors; with ownOnly, only the files it holds in
// its own right (and every holding besides descriptors).
std::vector<KeyedHolding> holdingsOf(const SnapshotModel& model, std::uint32_t row,
                                     std::vector<ModelHolding>::const_iterator others,
                                     const Attribution* ownOnly) {
    std::vector<KeyedHolding> held;
    const ModelProcess& process = model.processes[row];
    const bool numbered = model.descriptors.size() == model.handles.size();
    std::unordered_set<std::uint32_t> own;
    if (ownOnly) {
        NewHandles mine = ownOnly->isnfh(row);
        own.insert(mine.rows, mine.rows + mine.count);
    }
    if (process.hasList) {
        for (std::uint32_t e = process.listStart; e < process.listStart + process.listLength; ++e) {
            std::uint32_t file = model.handles[e];
            if (ownOnly && !own.count(file))
                continue;
            KeyedHolding h;
            h.change.process = row;
            h.change.file = file;
            h.change.fd = numbered ? model.descriptors[e] : NONE;
            h.key = "d";
            appendNumber(&h.key, numbered ? h.change.fd : e - process.listStart);
            appendObjectKey(&h.key, model, file);
            held.push_back(std::move(h));
        }
    }
    for (auto o = others; o != model.holdings.end() && o->process == row; ++o) {
        KeyedHolding h;
        h.change.process = row;
        h.change.file = o->file;
        h.change.byWay = true;
        h.change.way = o->kind;
        h.key = "w";
        appendNumber(&h.key, unsigned(o->kind));
        appendObjectKey(&h.key, model, o->file);
        held.push_back(std::move(h));
    }
    return held;
}

// By process row: where its holdings besides descriptors begin.
std::vector<std::vector<ModelHolding>::const_iterator> otherHoldings(const SnapshotModel& model) {
    std::vector<std::vector<ModelHolding>::const_iterator> first(model.processes.size(),
                                                                 model.holdings.end());
    for (auto o = model.holdings.end(); o != model.holdings.begin();) {
        --o;
        if (o->process < first.size())
            first[o->process] = o;
    }
    return first;
}

bool hasStartTimes(const SnapshotModel& model) {
    return !model.processes.empty() && model.startTimes.size() == model.processes.size();
}

}  // namespace

Machines machinesOf(const SnapshotModel& before, const SnapshotModel& after) {
    auto differ = [&](TextRef a, TextRef b) {
        return a.present() && b.present() && before.textOf(a) != after.textOf(b);
    };
    // A host may be renamed while it runs: one boot is one machine.
    if (before.bootId.present() && after.bootId.present() && !differ(before.bootId, after.bootId))
        return Machines::Same;
    if (differ(before.host, after.host))
        return Machines::TwoHosts;
    return differ(before.bootId, after.bootId) ? Machines::TwoBoots : Machines::Same;
}

std::string processIdentity(const SnapshotModel& model, std::uint32_t row) {
    return processKey(model, row, hasStartTimes(model));
}

std::vector<Change> changesBetween(const SnapshotModel& before, const SnapshotModel& after) {
    const bool byStart = hasStartTimes(before) && hasStartTimes(after);
    // Holdings besides descriptors count only where both snapshots have
    // them (images keep none).
    const bool ways = !before.holdings.empty() && !after.holdings.empty();
    std::unordered_map<std::string, std::uint32_t> earlier;
    for (std::uint32_t p = 0; p < before.processes.size(); ++p)
        earlier.emplace(processKey(before, p, byStart), p);
    std::vector<std::uint32_t> laterOf(before.processes.size(), NONE);
    std::vector<std::uint32_t> earlierOf(after.processes.size(), NONE);
    const bool samePids = machinesOf(before, after) == Machines::Same;
    for (std::uint32_t p = 0; samePids && p < after.processes.size(); ++p) {
        auto found = earlier.find(processKey(after, p, byStart));
        if (found != earlier.end() && laterOf[found->second] == NONE) {
            earlierOf[p] = found->second;
            laterOf[found->second] = p;
        }
    }

    std::vector<Change> changes;
    for (std::uint32_t p = 0; p < before.processes.size(); ++p) {
        if (laterOf[p] == NONE) {
            Change ended;
            ended.kind = ChangeKind::Ended;
            ended.process = p;
            changes.push_back(ended);
        }
    }
    const auto beforeOthers = otherHoldings(before);
    const auto afterOthers = otherHoldings(after);
    auto othersOf = [&](const SnapshotModel& model,
                        const std::vector<std::vector<ModelHolding>::const_iterator>& first,
                        std::uint32_t row) { return ways ? first[row] : model.holdings.end(); };
    Attribution attribution(after);
    for (std::uint32_t p = 0; p < after.processes.size(); ++p) {
        if (earlierOf[p] == NONE) {
            Change started;
            started.kind = ChangeKind::Started;
            started.process = p;
            changes.push_back(started);
            for (KeyedHolding& h : holdingsOf(after, p, othersOf(after, afterOthers, p), &attribution)) {
                h.change.kind = ChangeKind::Opened;
                changes.push_back(h.change);
            }
            continue;
        }
        const std::uint32_t q = earlierOf[p];
        std::vector<KeyedHolding> was =
            holdingsOf(before, q, othersOf(before, beforeOthers, q), nullptr);
        std::vector<KeyedHolding> is = holdingsOf(after, p, othersOf(after, afterOthers, p), nullptr);
        // What one side holds that the other does not, each key counted.
        auto unmatched = [&](std::vector<KeyedHolding>& from, const std::vector<KeyedHolding>& other,
                             ChangeKind kind) {
            std::unordered_multiset<std::string> keys;
            for (const KeyedHolding& h : other)
                keys.insert(h.key);
            for (KeyedHolding& h : from) {
                auto kept = keys.find(h.key);
                if (kept != keys.end()) {
                    keys.erase(kept);
                    continue;
                }
                h.change.kind = kind;
                changes.push_back(h.change);
            }
        };
        unmatched(was, is, ChangeKind::Closed);
        unmatched(is, was, ChangeKind::Opened);
    }
    return changes;
}

}  // namespace vemo
