#include "kernel_tables.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <string>
#include <utility>

#include "descriptor_scope.h"
#include "memory_maps.h"
#include "proc_files.h"
#include "worker_threads.h"

namespace vemo {
namespace linuxhost {

namespace {

// File systems whose stat(2) may answer other than the inode the file
// holds (a layered or remote one, or subvolumes with devices of their own):
// their objects are examined as the /proc reader examines them.
bool examinedByStat(std::uint32_t fsMagic) {
    switch (fsMagic) {
    case 0x794C7630u:  // overlay
    case 0x9123683Eu:  // btrfs
    case 0xCA451A4Eu:  // bcachefs
    case 0x65735546u:  // fuse
    case 0x00006969u:  // nfs
    case 0xFE534D42u:  // smb2
    case 0xFF534D42u:  // cifs
    case 0x00C36400u:  // ceph
    case 0x01021997u:  // 9p
        return true;
    default: return false;
    }
}

// The kernel's exit states, as stat tells them.
const std::uint32_t EXIT_DEAD = 16, EXIT_ZOMBIE = 32;

TaskFacts::Place placeOf(const TaskPlaceRecord& r) {
    TaskFacts::Place place;
    place.present = r.present;
    if (!r.present || examinedByStat(r.fsMagic))
        return place;
    place.object.known = true;
    place.object.device = deviceOf(r.device);
    place.object.inode = r.inode;
    place.object.size = r.size;
    place.object.mode = r.mode;
    return place;
}

}  // namespace

bool KernelTables::readTasks(std::string* error) {
    if (!walk_)
        return true;
    std::vector<TaskRecord> records;
    if (!walk_->load(error) || !walk_->walkTasks(&records, error))
        return false;
    // stat's start time: clock ticks after boot, from nanoseconds.
    long ticks = sysconf(_SC_CLK_TCK);
    const std::uint64_t perTick = 1000000000ull / std::uint64_t(ticks > 0 ? ticks : 100);
    tasks_.clear();
    threads_.clear();
    tasks_.reserve(records.size());
    for (TaskRecord& r : records) {
        TaskFacts& t = tasks_[long(r.tid)];
        t.ppid = long(r.ppid);
        t.uid = r.euid;
        t.state = r.exitState & EXIT_ZOMBIE ? 'Z' : r.exitState & EXIT_DEAD ? 'X' : 'R';
        t.startTime = r.startTime / perTick;
        t.command = std::move(r.command);
        t.cwd = placeOf(r.cwd);
        t.root = placeOf(r.root);
        t.exe = placeOf(r.exe);
        threads_[long(r.tgid)].push_back(long(r.tid));
    }
    for (auto& entry : threads_)
        std::sort(entry.second.begin(), entry.second.end());
    return true;
}

const TaskFacts* KernelTables::task(long tid) const {
    auto found = tasks_.find(tid);
    return found == tasks_.end() ? nullptr : &found->second;
}

const std::vector<long>* KernelTables::threadsOf(long pid) const {
    auto found = threads_.find(pid);
    return found == threads_.end() ? nullptr : &found->second;
}

bool KernelTables::prepare(const QuestionScope& scope, std::string* error) {
    if (!walk_)
        return true;
    if (!walk_->load(error))
        return false;
    // The two walks at once, each on a processor of its own where there
    // are two: the walk of descriptors takes the longest.
    std::vector<TaskVmaRecord> mappings;
    std::string mappingsError;
    bool mapped = false;
    auto walkMappings = [&] {
        mapped = walk_->walkMappings(&mappings, &mappingsError);
        if (mapped)
            indexMappings(mappings);
    };
    bool walked = false;
    Shard shards[2];
    runBeside(walkMappings, [&] {
        walked = walk_->walk(
            [&](unsigned shard, std::vector<TaskFileRecord>* batch) {
                add(scope, &shards[shard], batch);
            },
            error);
    });
    if (walked && !mapped)
        *error = mappingsError;
    if (!walked || !mapped)
        return false;
    index(&shards[0], &shards[1]);
    return true;
}

void KernelTables::add(const QuestionScope& scope, Shard* shard,
                       std::vector<TaskFileRecord>* batch) {
    for (TaskFileRecord& r : *batch) {
        auto task = shard->tableOf.emplace(long(r.tid), r.table);
        if (task.second)
            shard->tasksOf[long(r.tgid)].push_back(long(r.tid));
        // Threads of one table that the walk visits each (their leader
        // has exited) give its descriptors again: the first gives them.
        Table& table = shard->byTable[r.table];
        if (table.tid < 0)
            table.tid = long(r.tid);
        if (table.tid != long(r.tid))
            continue;
        DescriptorFacts& added = addDescriptor(r, &table.descriptors);
        if (examinedByStat(r.fsMagic))
            added.object.known = false;
        // A question about files keeps only what may match, at a million
        // descriptors a few of them.
        if (!mayMatch(scope, added))
            table.descriptors.leaveOutLast();
    }
}

void KernelTables::indexMappings(const std::vector<TaskVmaRecord>& mappings) {
    // Threads share their process's mappings: the first met gives them.
    mapped_.clear();
    std::unordered_map<long, long> giver;
    const long self = long(getpid());
    for (const TaskVmaRecord& r : mappings) {
        long& tid = giver.emplace(long(r.tgid), long(r.tid)).first->second;
        if (tid != long(r.tid))
            continue;
        MappedObject object = mappedObjectOf(r);
        // The program's variables, mapped by this process while it is
        // loaded: not there for the /proc reader.
        if (long(r.tgid) == self && walk_->mapsForItself(object.device, object.inode))
            continue;
        addMapping(&mapped_[long(r.tgid)], 0, std::move(object));
    }
    for (auto& entry : mapped_)
        mergeMappings(&entry.second, 0);
}

void KernelTables::index(Shard* even, Shard* odd) {
    // A table two processes of either parity share is given by the even
    // one's, as the walk of even ids is taken first.
    byTable_ = std::move(even->byTable);
    for (auto& entry : odd->byTable)
        byTable_.emplace(entry.first, std::move(entry.second));
    tableOf_ = std::move(even->tableOf);
    tableOf_.insert(odd->tableOf.begin(), odd->tableOf.end());
    tasksOf_ = std::move(even->tasksOf);
    for (auto& entry : odd->tasksOf)
        tasksOf_.emplace(entry.first, std::move(entry.second));
    for (auto& entry : byTable_) {
        entry.second.descriptors.sortByFd();
        entry.second.descriptors.shrinkToFit();
    }
    // A process reads each table of its tasks once: a table of one
    // process alone is handed over, not copied.
    for (auto& entry : tasksOf_) {
        std::sort(entry.second.begin(), entry.second.end());
        std::vector<std::uint64_t> tables;
        for (long tid : entry.second)
            tables.push_back(tableOf_.at(tid));
        std::sort(tables.begin(), tables.end());
        tables.erase(std::unique(tables.begin(), tables.end()), tables.end());
        for (std::uint64_t table : tables)
            ++byTable_[table].readers;
    }
}

DescriptorTables::Listing KernelTables::read(int procDir, const std::string& taskPath,
                                             long task, DescriptorList* descriptors) {
    // A task the walk did not meet held no descriptors then, unless its
    // table is kept from us as from /proc (a sandbox's), which /proc says.
    auto table = tableOf_.find(task);
    if (table == tableOf_.end()) {
        Fd fds(openAt(procDir, (taskPath + "/fd").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        Fd infos(fds.get() < 0 ? -1
                               : openAt(procDir, (taskPath + "/fdinfo").c_str(),
                                        O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (infos.get() >= 0)
            return Listing::Read;
        return errno == ENOENT || errno == ESRCH ? Listing::Vanished : Listing::Denied;
    }
    Table& held = byTable_.at(table->second);
    if (held.readers == 1 && descriptors->empty())
        descriptors->swap(held.descriptors);
    else
        descriptors->append(held.descriptors);
    return Listing::Read;
}

std::vector<long> KernelTables::ownTables(long pid, long task, const std::vector<long>&) {
    std::vector<long> own;
    auto tasks = tasksOf_.find(pid);
    auto main = tableOf_.find(task);
    if (tasks == tasksOf_.end())
        return own;
    std::vector<std::uint64_t> seen;
    if (main != tableOf_.end())
        seen.push_back(main->second);
    for (long tid : tasks->second) {
        if (tid == pid || tid == task)
            continue;
        std::uint64_t table = tableOf_.at(tid);
        if (std::find(seen.begin(), seen.end(), table) != seen.end())
            continue;
        seen.push_back(table);
        own.push_back(tid);
    }
    return own;
}

void KernelTables::mappings(long pid, std::vector<MappedObject>* objects) {
    auto found = mapped_.find(pid);
    if (found != mapped_.end())
        *objects = found->second;
}

void KernelTables::finish(int procDir, SystemFacts* system) {
    for (ProcessFacts& p : system->processes) {
        for (DescriptorFacts& d : p.descriptors) {
            if (d.object.known || objectInLink(d.linkKind))
                continue;
            std::string path = std::to_string(p.task) + "/fd/" + std::to_string(d.fd);
            d.object = statAt(procDir, path.c_str());
        }
    }
    // Every table is read by now: what is left of the walk is let go of
    // before the snapshot is made of it.
    decltype(byTable_)().swap(byTable_);
    decltype(tableOf_)().swap(tableOf_);
    decltype(tasksOf_)().swap(tasksOf_);
    decltype(mapped_)().swap(mapped_);
    decltype(tasks_)().swap(tasks_);
    decltype(threads_)().swap(threads_);
}

}  // namespace linuxhost
}  // namespace vemo
