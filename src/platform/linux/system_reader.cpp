#include "system_reader.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "descriptor_scope.h"
#include "memory_maps.h"
#include "proc_files.h"
#include "socket_tables.h"
#include "worker_threads.h"

namespace vemo {
namespace linuxhost {

namespace {

// Set in a process's flags for kernel threads, which run no program and hold
// no files.
const unsigned long PF_KTHREAD = 0x00200000;

// A thread is started only for this many processes.
const std::size_t PROCESSES_PER_READER = 64;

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
    STAT_START_TIME = 19,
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
    std::uint64_t startTime = 0;  // clock ticks after boot
};

bool readTaskStat(int dir, const std::string& path, TaskStat* task) {
    std::string text, copy;
    std::vector<const char*> fields;
    if (!readRecordAt(dir, path.c_str(), &text) || !statFields(text, &task->command, &fields, &copy) ||
        fields.size() < STAT_FIELDS_NEEDED)
        return false;
    task->state = fields[STAT_STATE][0];
    task->ppid = field(fields, STAT_PPID);
    task->flags = ufield(fields, STAT_FLAGS);
    task->threads = fields.size() > STAT_THREADS ? field(fields, STAT_THREADS) : 1;
    if (fields.size() > STAT_START_TIME)
        task->startTime = std::strtoull(fields[STAT_START_TIME], nullptr, 10);
    return true;
}

// The effective user id of a task: the second field of its status's
// "Uid:" line (real, effective, saved, file system). The owner of the
// task's directory is not it: a task that is not dumpable (one that
// changed its ids, or said so by prctl) has its directory owned by root.
std::uint32_t readEffectiveUid(int dir, const std::string& path) {
    // The line comes after eight short ones, the name among them (at most
    // 64 bytes as status escapes it).
    char buffer[512];
    std::size_t length = 0;
    if (!readHead(dir, path.c_str(), buffer, sizeof buffer, &length))
        return NONE;
    const char* line = std::strstr(buffer, "\nUid:");
    if (!line)
        return NONE;
    char* end = nullptr;
    std::strtoul(line + 5, &end, 10);
    const char* effective = end;
    unsigned long uid = std::strtoul(effective, &end, 10);
    if (end == effective || uid >= NONE)
        return NONE;
    return std::uint32_t(uid);
}

// The name of every user id of the processes, looked up once for each.
void lookUpUsers(SystemFacts* system) {
    std::vector<char> buffer(16384);
    for (const ProcessFacts& p : system->processes) {
        if (p.uid == NONE || system->users.count(p.uid))
            continue;
        UserName& user = system->users[p.uid];
        passwd entry;
        passwd* found = nullptr;
        int error;
        while ((error = getpwuid_r(uid_t(p.uid), &entry, buffer.data(), buffer.size(), &found)) ==
                   ERANGE &&
               buffer.size() < (std::size_t(1) << 20))
            buffer.resize(buffer.size() * 2);
        if (error == 0 && found && found->pw_name) {
            user.known = true;
            user.name = found->pw_name;
        }
    }
}

// The ids of a process's threads, ascending.
std::vector<long> threadIds(int procDir, const std::string& pidPath) {
    std::vector<long> ids;
    Dir tasks(openDirAt(procDir, (pidPath + "/task").c_str()));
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

// The directory under proc of the thread a process is read through.
std::string taskDirOf(const std::string& pidPath, const ProcessFacts& process) {
    return process.task == process.pid ? pidPath : pidPath + "/" + taskPath(process.task);
}

void readPlace(int procDir, const std::string& link, PlaceFacts* place) {
    place->known = readLinkAt(procDir, link.c_str(), &place->path);
    if (place->known)
        place->object = statAt(procDir, link.c_str());
}

// What is read of a process before its descriptors: all but those, and
// the threads it had.
struct ProcessHead {
    bool kept = false;  // false: a kernel thread, or one that ended
    ProcessFacts facts;
    std::vector<long> threads;
};

// A link of a process's that the tables' facts say leads to place: read
// for its path alone, the object examined through it only where the facts
// do not give it.
void readPlace(int procDir, const std::string& link, const TaskFacts::Place& facts,
               PlaceFacts* place) {
    place->known = facts.present && readLinkAt(procDir, link.c_str(), &place->path);
    if (place->known)
        place->object = facts.object.known ? facts.object : statAt(procDir, link.c_str());
}

// The process at procDir/name but its descriptors: its parent, name and
// program, and its mapped files, through the thread that holds them.
ProcessHead readProcessHead(int procDir, const char* name, long pid, bool readMaps,
                            const DescriptorTables& tables, const QuestionScope& scope) {
    // Files are opened by their paths under proc, which costs fewer calls
    // than through a directory of each process.
    ProcessHead head;
    const std::string pidPath = name;
    ProcessFacts& process = head.facts;
    const TaskFacts* known = tables.task(pid);
    char state = '?';
    if (known) {
        process.ppid = known->ppid;
        process.command = known->command;
        process.startTime = known->startTime;
        process.uid = known->uid;
        state = known->state;
        if (const std::vector<long>* threads = tables.threadsOf(pid))
            head.threads = *threads;
    } else {
        TaskStat stat;
        if (!readTaskStat(procDir, pidPath + "/stat", &stat) || (stat.flags & PF_KTHREAD))
            return head;
        process.ppid = stat.ppid;
        process.command = stat.command;
        process.startTime = stat.startTime;
        process.uid = readEffectiveUid(procDir, pidPath + "/status");
        state = stat.state;
        // Only a process of several threads has threads to look at.
        if (stat.threads > 1)
            head.threads = threadIds(procDir, pidPath);
    }
    process.pid = pid;
    process.task = pid;

    // A main thread that has exited holds neither program nor descriptors:
    // a living thread holds them.
    if (state == 'Z') {
        for (long tid : head.threads) {
            if (tid == pid)
                continue;
            char threadState = '?';
            if (const TaskFacts* thread = tables.task(tid)) {
                threadState = thread->state;
            } else {
                TaskStat stat;
                if (known || !readTaskStat(procDir, pidPath + "/" + taskPath(tid) + "/stat", &stat))
                    continue;
                threadState = stat.state;
            }
            if (threadState != 'Z' && threadState != 'X') {
                process.task = tid;
                break;
            }
        }
    }
    const std::string taskDir = taskDirOf(pidPath, process);
    const TaskFacts* task = known ? tables.task(process.task) : nullptr;
    if (task) {
        PlaceFacts program;
        readPlace(procDir, taskDir + "/exe", task->exe, &program);
        process.programKnown = program.known;
        process.program = std::move(program.path);
        process.programObject = program.object;
        // A directory the question cannot match is in no answer to it: its
        // path is not read. The program's is, since its name is the
        // process's in every answer.
        auto asked = [&](const TaskFacts::Place& place) {
            return !place.object.known || scope.mayMatch(place.object.device, place.object.inode);
        };
        if (asked(task->cwd))
            readPlace(procDir, taskDir + "/cwd", task->cwd, &process.cwd);
        if (asked(task->root))
            readPlace(procDir, taskDir + "/root", task->root, &process.root);
    } else {
        process.programKnown = readLinkAt(procDir, (taskDir + "/exe").c_str(), &process.program);
        if (process.programKnown)
            process.programObject = statAt(procDir, (taskDir + "/exe").c_str());
        readPlace(procDir, taskDir + "/cwd", &process.cwd);
        readPlace(procDir, taskDir + "/root", &process.root);
    }
    std::string maps;
    if (readMaps && readFileAt(procDir, (taskDir + "/maps").c_str(), &maps))
        parseMaps(maps.data(), maps.size(), &process.mapped);
    head.kept = true;
    return head;
}

// The process of head with its descriptors, then each of its threads that
// has a descriptor table of its own (the first of those that share one), as
// a row with its process for parent: what the thread opened after it split
// off is its own. False when the process is to be left out: it ended while
// it was read.
bool readProcessTables(int procDir, const char* name, ProcessHead& head,
                       DescriptorTables& tables, const QuestionScope& scope,
                       std::vector<ProcessFacts>* rows) {
    ProcessFacts process = std::move(head.facts);
    const long pid = process.pid;
    const std::string pidPath = name;
    const std::string taskDir = taskDirOf(pidPath, process);
    switch (tables.read(procDir, taskDir, process.task, &process.descriptors)) {
    case DescriptorTables::Listing::Read: process.descriptorsReadable = true; break;
    case DescriptorTables::Listing::Denied: process.descriptorsReadable = false; break;
    case DescriptorTables::Listing::Vanished: return false;
    }
    narrowTo(scope, &process.descriptors);
    // Mapped files are shown only of a process whose descriptors are.
    if (!process.descriptorsReadable)
        process.mapped.clear();
    else if (tables.givesMappings())
        tables.mappings(pid, &process.mapped);
    rows->push_back(std::move(process));

    if (!rows->front().descriptorsReadable)
        return true;
    std::vector<long> ownTables = tables.ownTables(pid, rows->front().task, head.threads);
    for (long tid : ownTables) {
        const std::string threadDir = pidPath + "/" + taskPath(tid);
        ProcessFacts row;
        row.pid = tid;
        row.ppid = pid;
        row.task = tid;
        // A thread may have ids of its own.
        if (const TaskFacts* known = tables.task(tid)) {
            row.command = known->command;
            row.startTime = known->startTime;
            row.uid = known->uid;
        } else {
            TaskStat thread;
            if (!readTaskStat(procDir, threadDir + "/stat", &thread))
                continue;
            row.command = thread.command;
            row.startTime = thread.startTime;
            row.uid = readEffectiveUid(procDir, threadDir + "/status");
        }
        row.programKnown = rows->front().programKnown;
        row.program = rows->front().program;
        if (tables.read(procDir, threadDir, tid, &row.descriptors) != DescriptorTables::Listing::Read)
            continue;
        narrowTo(scope, &row.descriptors);
        row.descriptorsReadable = true;
        rows->push_back(std::move(row));
    }
    return true;
}

// Keeps of the listing only the processes asked and their ancestors, up
// their parents' chain; the whole listing where one asked is not a process
// listed (a thread's id, one that ended: the whole answer says so).
void keepAskedAndAncestors(int procDir, const std::vector<std::uint32_t>& asked,
                           std::vector<long>* pids, std::vector<std::string>* names) {
    std::unordered_set<long> listed(pids->begin(), pids->end());
    std::unordered_set<long> kept;
    for (std::uint32_t pid : asked) {
        if (!listed.count(long(pid)))
            return;
        for (long p = long(pid); p > 0 && listed.count(p) && kept.insert(p).second;) {
            TaskStat stat;
            if (!readTaskStat(procDir, std::to_string(p) + "/stat", &stat))
                break;
            p = stat.ppid;
        }
    }
    std::size_t out = 0;
    for (std::size_t i = 0; i < pids->size(); ++i) {
        if (kept.count((*pids)[i])) {
            if (out != i) {
                (*pids)[out] = (*pids)[i];
                (*names)[out] = std::move((*names)[i]);
            }
            ++out;
        }
    }
    pids->resize(out);
    names->resize(out);
}

}  // namespace

bool readProcesses(const std::string& procRoot, SystemFacts* system, DescriptorTables& tables,
                   std::string* error, const QuestionScope& scope) {
    Dir proc(opendir(procRoot.c_str()));
    if (!proc.get()) {
        *error = readFailure(procRoot, errno);
        return false;
    }
    std::vector<long> pids;
    std::vector<std::string> names;
    while (dirent* entry = readdir(proc.get())) {
        long pid = numericName(entry->d_name);
        if (pid <= 0)
            continue;
        pids.push_back(pid);
        names.push_back(entry->d_name);
    }
    if (!scope.pids.empty())
        keepAskedAndAncestors(dirfd(proc.get()), scope.pids, &pids, &names);
    // Listed first: a process listed that the tables then do not show
    // holds no descriptors, or has ended and is left out when it is read.
    // Tables are prepared (the kernel's walk) while the rest of each
    // process is read.
    // What the tables tell of each task saves reading it here.
    if (!tables.readTasks(error))
        return false;
    bool prepared = false;
    std::string prepareError;
    auto prepare = [&] { prepared = tables.prepare(scope, &prepareError); };

    // Processes are read apart from each other, so several threads can read
    // them; the facts come together in the listing's order whatever thread
    // read them.
    std::vector<ProcessHead> heads(pids.size());
    std::size_t threads =
        std::min<std::size_t>(usefulThreads(), pids.size() / PROCESSES_PER_READER + 1);
    std::atomic<std::size_t> next(0);
    runBeside(prepare, [&] {
        runOnThreads(
            [&]() {
                for (std::size_t i = next++; i < pids.size(); i = next++)
                    heads[i] = readProcessHead(dirfd(proc.get()), names[i].c_str(), pids[i],
                                               !tables.givesMappings(), tables, scope);
            },
            threads);
    });
    if (!prepared) {
        *error = prepareError;
        return false;
    }
    std::vector<std::vector<ProcessFacts>> facts(pids.size());
    next = 0;
    runOnThreads(
        [&]() {
            for (std::size_t i = next++; i < pids.size(); i = next++) {
                if (heads[i].kept &&
                    !readProcessTables(dirfd(proc.get()), names[i].c_str(), heads[i], tables,
                                       scope, &facts[i]))
                    facts[i].clear();
            }
        },
        threads);

    system->processes.reserve(pids.size());
    for (std::vector<ProcessFacts>& rows : facts) {
        for (ProcessFacts& row : rows)
            system->processes.push_back(std::move(row));
    }
    std::sort(system->processes.begin(), system->processes.end(),
              [](const ProcessFacts& a, const ProcessFacts& b) { return a.pid < b.pid; });
    lookUpUsers(system);
    tables.finish(dirfd(proc.get()), system);
    // What could not be told before its examination is told now.
    for (ProcessFacts& p : system->processes)
        narrowTo(scope, &p.descriptors);
    return true;
}

void readSharedFacts(int procDir, SystemFacts* system, const QuestionScope& scope) {
    collectMappedFiles(procDir, system, scope);
    readSocketTables(procDir, system, scope);
}

bool readSystem(const std::string& procRoot, SystemFacts* system, DescriptorTables& tables,
                std::string* error, const QuestionScope& scope) {
    if (!readProcesses(procRoot, system, tables, error, scope))
        return false;
    Fd proc(open(procRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (proc.get() < 0) {
        *error = readFailure(procRoot, errno);
        return false;
    }
    readSharedFacts(proc.get(), system, scope);
    return true;
}

bool readStartTime(const std::string& procRoot, std::uint32_t pid, std::uint64_t* start) {
    TaskStat stat;
    if (!readTaskStat(AT_FDCWD, procRoot + "/" + std::to_string(pid) + "/stat", &stat))
        return false;
    *start = stat.startTime;
    return true;
}

}  // namespace linuxhost
}  // namespace vemo
