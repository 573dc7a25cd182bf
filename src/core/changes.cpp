/*
 * Finds what changed between two models by reducing processes and holdings to keys that do not
 * depend on row numbers, which differ from one snapshot to the next. Processes are paired first,
 * through a hash map of the earlier keys; an unpaired one has ended or started. For each pair the
 * holdings of both sides are then listed and cancelled against each other by key, and what remains
 * was closed or opened. The resulting changes carry rows of the model they came from, so they can
 * be read only together with both models.
 */
#include "changes.h"

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "attribution.h"
#include "linux_lines.h"
#include "system_convention.h"

namespace vemo {

namespace {

// Mixes value into a hash, so that keys alike but for one field spread.
void mix(std::size_t* seed, std::size_t value) {
    *seed ^= value + std::size_t(0x9e3779b97f4a7c15ULL) + (*seed << 6) + (*seed >> 2);
}

// Who a process is across snapshots.
ProcessKey processKey(const SnapshotModel& model, std::uint32_t row, bool byStart) {
    const ModelProcess& process = model.processes[row];
    ProcessKey key;
    key.pid = process.pid;
    key.byStart = byStart;
    // The caller may set byStart only if the model has a start time for each process row. The
    // parent and name then stay out of the key, so a process that is renamed or gets a new parent
    // is still the same one.
    if (byStart) {
        key.start = model.startTimes[row];
        return key;
    }
    key.ppid = process.ppid;
    conventionOf(model).appendProcessName(&key.name, model, process);
    return key;
}

// What a file is across snapshots: its device and inode, else its kind and
// the text that names it (a pipe's, a socket's endpoints), byte for byte.
// Fields a key does not use stay zero and empty.
struct ObjectKey {
    bool known = false;
    std::uint64_t device = 0, inode = 0;
    std::uint16_t kind = 0;
    // A view, not a copy: the key is good only while its model lives and its text stays in place.
    // Comparison goes by bytes, so keys of two models can be equal.
    std::string_view text;  // in its model's text
};

// A holding of one process: its slot (its descriptor number, or its list
// position where the system numbers none; or its way) and its object.
struct HoldingKey {
    bool byWay = false;
    std::uint32_t slot = 0;
    ObjectKey object;
    bool operator==(const HoldingKey& o) const {
        return byWay == o.byWay && slot == o.slot && object.known == o.object.known &&
               object.device == o.object.device && object.inode == o.object.inode &&
               object.kind == o.object.kind && object.text == o.object.text;
    }
};

// Hashes only fields that operator== compares, so equal keys hash alike. A field mixed in here but
// not compared there would make a lookup miss its match.
struct HoldingKeyHash {
    std::size_t operator()(const HoldingKey& key) const {
        std::size_t seed = std::hash<std::uint32_t>()(key.slot);
        mix(&seed, key.byWay);
        mix(&seed, key.object.known);
        mix(&seed, std::hash<std::uint64_t>()(key.object.device));
        mix(&seed, std::hash<std::uint64_t>()(key.object.inode));
        mix(&seed, key.object.kind);
        mix(&seed, std::hash<std::string_view>()(key.object.text));
        return seed;
    }
};

ObjectKey objectKey(const SnapshotModel& model, std::uint32_t row) {
    ObjectKey key;
    // Identities count only if there is one for each file row; a row whose identity is not known
    // falls back to kind and path. Two files of one kind that both lack a path get equal keys, and
    // then only their slots tell them apart.
    if (model.identities.size() == model.files.size() && model.identities[row].known) {
        key.known = true;
        key.device = model.identities[row].device;
        key.inode = model.identities[row].inode;
        return key;
    }
    const ModelFile& file = model.files[row];
    key.kind = file.kind;
    if (file.path.present())
        key.text = std::string_view(model.bytesOf(file.path), file.path.length);
    return key;
}

struct KeyedHolding {
    HoldingKey key;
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
    // Descriptor numbers run parallel to the handles, so one index serves both, but only if the
    // two arrays are equally long.
    const bool numbered = model.descriptors.size() == model.handles.size();
    std::unordered_set<std::uint32_t> own;
    if (ownOnly) {
        NewHandles mine = ownOnly->isnfh(row);
        // Holds file rows, not list entries: if an own file is open as descriptors 3 and 5, both
        // are reported, though the attribution names the file once.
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
            // Without numbers the slot is the place within the process's own list: entry 42 of a
            // list that starts at 40 has slot 2. The index into the shared array would not do,
            // since it moves with the lists of other processes.
            h.key.slot = numbered ? h.change.fd : e - process.listStart;
            h.key.object = objectKey(model, file);
            held.push_back(std::move(h));
        }
    }
    // Relies on the holdings of one process lying next to each other, with others at the first of
    // them or at the end of the array.
    for (auto o = others; o != model.holdings.end() && o->process == row; ++o) {
        KeyedHolding h;
        h.change.process = row;
        h.change.file = o->file;
        h.change.byWay = true;
        h.change.way = o->kind;
        h.key.byWay = true;
        // A way's number may equal some descriptor number; byWay in the key keeps the two apart.
        h.key.slot = std::uint32_t(o->kind);
        h.key.object = objectKey(model, o->file);
        held.push_back(std::move(h));
    }
    return held;
}

// By process row: where its holdings besides descriptors begin.
std::vector<std::vector<ModelHolding>::const_iterator> otherHoldings(const SnapshotModel& model) {
    std::vector<std::vector<ModelHolding>::const_iterator> first(model.processes.size(),
                                                                 model.holdings.end());
    // Runs backwards so that the last write for a process is its first holding: with holdings 5
    // and 6 both of row 2, 6 is stored and then replaced by 5. A process without any keeps the end
    // iterator.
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
    // A value absent on either side is no difference, so two snapshots that name neither host nor
    // boot count as the same machine.
    auto differ = [&](TextRef a, TextRef b) {
        return a.present() && b.present() && before.textOf(a) != after.textOf(b);
    };
    // A host may be renamed while it runs: one boot is one machine.
    if (before.bootId.present() && after.bootId.present() && !differ(before.bootId, after.bootId))
        return Machines::Same;
    // Asked before the boots, because two hosts normally differ in their boot as well and would
    // otherwise be reported as two boots of one machine.
    if (differ(before.host, after.host))
        return Machines::TwoHosts;
    return differ(before.bootId, after.bootId) ? Machines::TwoBoots : Machines::Same;
}

std::size_t ProcessKeyHash::operator()(const ProcessKey& key) const {
    std::size_t seed = std::hash<std::uint32_t>()(key.pid);
    mix(&seed, key.byStart);
    mix(&seed, std::hash<std::uint64_t>()(key.start));
    mix(&seed, std::hash<std::uint32_t>()(key.ppid));
    mix(&seed, std::hash<std::string>()(key.name));
    return seed;
}

// Looks at this model alone, whereas changesBetween uses start times only if both models have
// them. The two may therefore key the same row differently.
ProcessKey processIdentity(const SnapshotModel& model, std::uint32_t row) {
    return processKey(model, row, hasStartTimes(model));
}

std::vector<Change> changesBetween(const SnapshotModel& before, const SnapshotModel& after) {
    // Both sides must use the same sort of key, or no process would find its partner.
    const bool byStart = hasStartTimes(before) && hasStartTimes(after);
    // Holdings besides descriptors count only where both snapshots have
    // them (images keep none).
    const bool ways = !before.holdings.empty() && !after.holdings.empty();
    std::unordered_map<ProcessKey, std::uint32_t, ProcessKeyHash> earlier;
    // Where two rows have the same key, emplace keeps the first; the other can find no partner and
    // is reported as ended.
    for (std::uint32_t p = 0; p < before.processes.size(); ++p)
        earlier.emplace(processKey(before, p, byStart), p);
    std::vector<std::uint32_t> laterOf(before.processes.size(), NONE);
    std::vector<std::uint32_t> earlierOf(after.processes.size(), NONE);
    const bool samePids = machinesOf(before, after) == Machines::Same;
    for (std::uint32_t p = 0; samePids && p < after.processes.size(); ++p) {
        auto found = earlier.find(processKey(after, p, byStart));
        // An earlier process is given away only once, so a second later row with the same key
        // counts as started. On two machines or boots this loop does not run, and all rows stay
        // unpaired.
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
    // Handing out the end iterator makes holdingsOf skip these holdings, so a snapshot that lacks
    // them does not make all those of the other look opened or closed.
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
        // Whole lists are compared here, inherited files included. With own files only, an
        // ancestor closing a shared file would make it look newly opened in this process.
        std::vector<KeyedHolding> was =
            holdingsOf(before, q, othersOf(before, beforeOthers, q), nullptr);
        std::vector<KeyedHolding> is = holdingsOf(after, p, othersOf(after, afterOthers, p), nullptr);
        // What one side holds that the other does not, each key counted.
        auto unmatched = [&](std::vector<KeyedHolding>& from, const std::vector<KeyedHolding>& other,
                             ChangeKind kind) {
            // A multiset, since one key can occur several times. If a key is held twice here and
            // once on the other side, the first cancels out and the second is reported.
            std::unordered_multiset<HoldingKey, HoldingKeyHash> keys;
            for (const KeyedHolding& h : other)
                keys.insert(h.key);
            for (KeyedHolding& h : from) {
                auto kept = keys.find(h.key);
                if (kept != keys.end()) {
                    // Erasing by iterator removes a single entry; erasing by key would remove all
                    // equal ones and spoil the count.
                    keys.erase(kept);
                    continue;
                }
                h.change.kind = kind;
                changes.push_back(h.change);
            }
        };
        // The calls alter only the change part of a holding, never its key, so the second can
        // still compare against was. If descriptor 3 moved from one file to another, its closing
        // is listed before its opening.
        unmatched(was, is, ChangeKind::Closed);
        unmatched(is, was, ChangeKind::Opened);
    }
    return changes;
}

}  // namespace vemo
