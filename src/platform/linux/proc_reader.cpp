#include "proc_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <tuple>

#include "kernel_order.h"
#include "memory_maps.h"
#include "proc_files.h"
#include "socket_tables.h"
#include "worker_threads.h"

namespace vemo {
namespace linuxhost {

const char PATH_TOO_LONG[] = "(path too long)";
const char PATH_UNREADABLE[] = "(path unreadable)";

namespace {

// Set in a process's flags for kernel threads, which run no program and hold
// no files.
const unsigned long PF_KTHREAD = 0x00200000;

// A thread is started only for this many processes, or objects to examine.
const std::size_t PROCESSES_PER_READER = 64;
const std::size_t OBJECTS_PER_THREAD = 256;

// The command name of a stat line, and the fields behind it: fields[0] is
// the state. The name may itself hold spaces and parentheses; it is the
// same task name, unescaped, that comm gives, which saves reading comm.
bool statFields(const std::string& text, std::string* command,
                std::vector<const char*>* fields, std::string* copy) {
    std::string::size_type openParen = text.find('(');
    std::string::size_type close = text.rfind(')');
    if (openParen == std::string::npos || close == std::string::npos || close < openParen)
        return false;
    command->assign(text, openParen + 1, close - openParen - 1);
    *copy = text.substr(close + 1);
    fields->clear();
    char* p = &(*copy)[0];
    for (;;) {
        while (*p == ' ' || *p == '\n')
            *p++ = 0;
        if (!*p)
            break;
        fields->push_back(p);
        while (*p && *p != ' ' && *p != '\n')
            ++p;
    }
    return true;
}

// Field numbers behind the command name (state is 0).
enum StatField {
    STAT_STATE = 0,
    STAT_PPID = 1,
    STAT_FLAGS = 6,
    STAT_FIELDS_NEEDED = 7,
    STAT_THREADS = 17,
};

long field(const std::vector<const char*>& fields, int n) {
    return std::strtol(fields[std::size_t(n)], nullptr, 10);
}

unsigned long ufield(const std::vector<const char*>& fields, int n) {
    return std::strtoul(fields[std::size_t(n)], nullptr, 10);
}

// A task's stat line: its name, state and thread count besides the fields.
struct TaskStat {
    std::string command;
    char state = '?';
    long ppid = 0;
    unsigned long flags = 0;
    long threads = 1;
};

bool readTaskStat(int dir, TaskStat* task) {
    std::string text, copy;
    std::vector<const char*> fields;
    if (!readRecordAt(dir, "stat", &text) || !statFields(text, &task->command, &fields, &copy) ||
        fields.size() < STAT_FIELDS_NEEDED)
        return false;
    task->state = fields[STAT_STATE][0];
    task->ppid = field(fields, STAT_PPID);
    task->flags = ufield(fields, STAT_FLAGS);
    task->threads = fields.size() > STAT_THREADS ? field(fields, STAT_THREADS) : 1;
    return true;
}

// The "flags:", "pos:", "mnt_id:", "ino:" (the last two from Linux 5.14
// on) and "eventfd-id:" lines of a descriptor's fdinfo.
bool parseFdinfo(const char* text, std::size_t length, DescriptorFacts* d) {
    bool haveFlags = false, haveMount = false, haveInode = false;
    d->position = 0;
    std::size_t at = 0;
    while (at < length) {
        const void* newline = std::memchr(text + at, '\n', length - at);
        std::size_t end = newline ? std::size_t(static_cast<const char*>(newline) - text) : length;
        const char* line = text + at;
        if (std::strncmp(line, "flags:", 6) == 0) {
            d->flags = unsigned(std::strtoul(line + 6, nullptr, 8));
            haveFlags = true;
        } else if (std::strncmp(line, "pos:", 4) == 0) {
            d->position = std::strtoull(line + 4, nullptr, 10);
        } else if (std::strncmp(line, "mnt_id:", 7) == 0) {
            d->mountId = std::strtoull(line + 7, nullptr, 10);
            haveMount = true;
        } else if (std::strncmp(line, "ino:", 4) == 0) {
            d->inodeNumber = std::strtoull(line + 4, nullptr, 10);
            haveInode = true;
        } else if (std::strncmp(line, "eventfd-id:", 11) == 0) {
            d->objectId = std::strtoull(line + 11, nullptr, 10);
            d->hasObjectId = true;
        }
        at = end + 1;
    }
    d->objectNamed = haveMount && haveInode;
    return haveFlags;
}

enum class Listing { Read, Denied, Vanished };

Listing readDescriptors(int taskDir, std::vector<DescriptorFacts>* descriptors) {
    Dir fdDir(openDirAt(taskDir, "fd"));
    if (!fdDir.get())
        return errno == ENOENT || errno == ESRCH ? Listing::Vanished : Listing::Denied;
    Fd fdinfoDir(openat(taskDir, "fdinfo", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fdinfoDir.get() < 0)
        return errno == ENOENT || errno == ESRCH ? Listing::Vanished : Listing::Denied;
    char info[4096];
    std::size_t infoLength = 0;
    while (dirent* entry = readdir(fdDir.get())) {
        long fd = numericName(entry->d_name);
        if (fd < 0)
            continue;
        DescriptorFacts d;
        d.fd = int(fd);
        if (!readLinkAt(dirfd(fdDir.get()), entry->d_name, &d.link)) {
            // A descriptor closed while it is read was not open at the end;
            // any other descriptor is listed, with what stopped its path.
            if (errno == ENOENT)
                continue;
            d.link = errno == ENAMETOOLONG ? PATH_TOO_LONG : PATH_UNREADABLE;
        }
        if (!readHead(fdinfoDir.get(), entry->d_name, info, sizeof info, &infoLength) ||
            !parseFdinfo(info, infoLength, &d))
            continue;
        // Pipes, sockets and anonymous inodes are told apart by their
        // link text and say their kind in it: nothing to examine.
        if (objectInLink(d.link))
            d.objectNamed = false;
        else if (!d.objectNamed)
            d.object = statAt(dirfd(fdDir.get()), entry->d_name);
        descriptors->push_back(std::move(d));
    }
    std::sort(descriptors->begin(), descriptors->end(),
              [](const DescriptorFacts& a, const DescriptorFacts& b) { return a.fd < b.fd; });
    return Listing::Read;
}

// The ids of a process's threads, ascending.
std::vector<long> threadIds(int pidDir) {
    std::vector<long> ids;
    Dir tasks(openDirAt(pidDir, "task"));
    if (!tasks.get())
        return ids;
    while (dirent* entry = readdir(tasks.get())) {
        long tid = numericName(entry->d_name);
        if (tid > 0)
            ids.push_back(tid);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::string taskPath(long tid) { return "task/" + std::to_string(tid); }

// The process at pidDir, then each of its threads that has a descriptor
// table of its own (the first of those that share one), as a row with its
// process for parent: what the thread opened after it split off is its own.
// False when the process is to be left out: a kernel thread, or one that
// ended while it was read.
bool readProcess(int procDir, const char* name, long pid, TableOrder& tables,
                 std::vector<ProcessFacts>* rows) {
    Fd pidDir(openat(procDir, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (pidDir.get() < 0)
        return false;
    TaskStat stat;
    if (!readTaskStat(pidDir.get(), &stat) || (stat.flags & PF_KTHREAD))
        return false;
    ProcessFacts process;
    process.pid = pid;
    process.ppid = stat.ppid;
    process.task = pid;
    process.command = stat.command;

    // Only a process of several threads has threads to look at.
    std::vector<long> threads;
    if (stat.threads > 1)
        threads = threadIds(pidDir.get());
    // A main thread that has exited holds neither program nor descriptors:
    // a living thread holds them.
    if (stat.state == 'Z') {
        for (long tid : threads) {
            Fd dir(openat(pidDir.get(), taskPath(tid).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            TaskStat thread;
            if (tid != pid && dir.get() >= 0 && readTaskStat(dir.get(), &thread) &&
                thread.state != 'Z' && thread.state != 'X') {
                process.task = tid;
                break;
            }
        }
    }
    Fd livingDir(process.task == pid ? -1
                                     : openat(pidDir.get(), taskPath(process.task).c_str(),
                                              O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int taskDir = livingDir.get() >= 0 ? livingDir.get() : pidDir.get();

    process.programKnown = readLinkAt(taskDir, "exe", &process.program);
    switch (readDescriptors(taskDir, &process.descriptors)) {
    case Listing::Read: process.descriptorsReadable = true; break;
    case Listing::Denied: process.descriptorsReadable = false; break;
    case Listing::Vanished: return false;
    }
    std::string maps;
    if (process.descriptorsReadable && readFileAt(taskDir, "maps", &maps))
        parseMaps(maps.data(), maps.size(), &process.mapped);
    rows->push_back(std::move(process));

    if (!rows->front().descriptorsReadable)
        return true;
    std::vector<long> ownTables;
    for (long tid : threads) {
        const ProcessFacts& main = rows->front();
        if (tid == pid || tid == main.task)
            continue;
        Comparison table = tables.compare(main.task, tid);
        if (table != Comparison::Before && table != Comparison::After)
            continue;
        bool seen = false;
        for (long other : ownTables)
            seen = seen || tables.compare(other, tid) == Comparison::Same;
        if (seen)
            continue;
        Fd dir(openat(pidDir.get(), taskPath(tid).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        TaskStat thread;
        if (dir.get() < 0 || !readTaskStat(dir.get(), &thread))
            continue;
        ProcessFacts row;
        row.pid = tid;
        row.ppid = pid;
        row.task = tid;
        row.command = thread.command;
        row.programKnown = main.programKnown;
        row.program = main.program;
        if (readDescriptors(dir.get(), &row.descriptors) != Listing::Read)
            continue;
        row.descriptorsReadable = true;
        ownTables.push_back(tid);
        rows->push_back(std::move(row));
    }
    return true;
}

// Most descriptors of a busy system were inherited: one examination of each
// object (by mount, inode and path) serves all its descriptors, through the
// first of them still open.
void examineNamedObjects(int procDir, SystemFacts* system) {
    std::vector<DescriptorFacts*> named;
    std::vector<long> taskOf;
    for (ProcessFacts& p : system->processes) {
        for (DescriptorFacts& d : p.descriptors) {
            if (d.objectNamed) {
                named.push_back(&d);
                taskOf.push_back(p.task);
            }
        }
    }
    std::vector<std::size_t> order(named.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    auto key = [&named](std::size_t i) {
        return std::tie(named[i]->mountId, named[i]->inodeNumber, named[i]->link);
    };
    std::sort(order.begin(), order.end(),
              [&key](std::size_t a, std::size_t b) { return key(a) < key(b); });
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (i == 0 || key(order[i - 1]) != key(order[i]))
            starts.push_back(i);
    }
    starts.push_back(order.size());

    std::atomic<std::size_t> next(0);
    auto work = [&]() {
        for (std::size_t k = next++; k + 1 < starts.size(); k = next++) {
            ObjectStat object;
            for (std::size_t i = starts[k]; i < starts[k + 1] && !object.known; ++i) {
                // A thread's directory shows its own table, also where
                // proc does not list it.
                std::string path = std::to_string(taskOf[order[i]]) + "/fd/" +
                                   std::to_string(named[order[i]]->fd);
                object = statAt(procDir, path.c_str());
            }
            for (std::size_t i = starts[k]; i < starts[k + 1]; ++i)
                named[order[i]]->object = object;
        }
    };
    runOnThreads(work, std::min<std::size_t>(usefulThreads(),
                                             starts.size() / OBJECTS_PER_THREAD + 1));
}

}  // namespace

LinkKind linkKind(const std::string& link) {
    auto startsWith = [&link](const char* prefix) {
        return link.compare(0, std::strlen(prefix), prefix) == 0;
    };
    if (!link.empty() && link[0] == '/')
        return LinkKind::Path;
    if (startsWith("pipe:["))
        return LinkKind::Pipe;
    if (startsWith("socket:["))
        return LinkKind::Socket;
    if (startsWith("anon_inode:"))
        return LinkKind::AnonInode;
    return LinkKind::Other;
}

std::uint64_t socketInode(const std::string& link) {
    if (linkKind(link) != LinkKind::Socket)
        return 0;
    return std::strtoull(link.c_str() + 8, nullptr, 10);
}

bool readSystem(const std::string& procRoot, SystemFacts* system, TableOrder* tables) {
    Dir proc(opendir(procRoot.c_str()));
    if (!proc.get())
        return false;
    KernelTableOrder kernelTables;
    TableOrder& tableOrder = tables ? *tables : kernelTables;
    std::vector<long> pids;
    std::vector<std::string> names;
    while (dirent* entry = readdir(proc.get())) {
        long pid = numericName(entry->d_name);
        if (pid <= 0)
            continue;
        pids.push_back(pid);
        names.push_back(entry->d_name);
    }

    // Processes are read apart from each other, so several threads can read
    // them; the facts come together in the listing's order whatever thread
    // read them.
    std::vector<std::vector<ProcessFacts>> facts(pids.size());
    std::atomic<std::size_t> next(0);
    auto work = [&]() {
        for (std::size_t i = next++; i < pids.size(); i = next++) {
            if (!readProcess(dirfd(proc.get()), names[i].c_str(), pids[i], tableOrder, &facts[i]))
                facts[i].clear();
        }
    };
    runOnThreads(work, std::min<std::size_t>(usefulThreads(),
                                             pids.size() / PROCESSES_PER_READER + 1));

    system->processes.reserve(pids.size());
    for (std::vector<ProcessFacts>& rows : facts) {
        for (ProcessFacts& row : rows)
            system->processes.push_back(std::move(row));
    }
    std::sort(system->processes.begin(), system->processes.end(),
              [](const ProcessFacts& a, const ProcessFacts& b) { return a.pid < b.pid; });
    examineNamedObjects(dirfd(proc.get()), system);
    collectMappedFiles(dirfd(proc.get()), system);
    readSocketTables(dirfd(proc.get()), system);
    return true;
}

}  // namespace linuxhost
}  // namespace vemo
