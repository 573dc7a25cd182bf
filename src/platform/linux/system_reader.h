// The walk of a proc file system that both readers share: every process
// but kernel threads, its program, task name, user and mapped files, the
// threads with descriptor tables of their own, then the names of the users,
// the mapped files and sockets of all. Where descriptors come from is the
// reader's own.
#ifndef VEMO_LINUX_SYSTEM_READER_H
#define VEMO_LINUX_SYSTEM_READER_H

#include <cstdint>
#include <string>
#include <vector>

#include "linux_facts.h"
#include "question_scope.h"

namespace vemo {
namespace linuxhost {

// What a task's stat and status say, and the objects its cwd, root and
// exe links lead to, where a reader has them without /proc.
struct TaskFacts {
    long ppid = 0;
    std::uint32_t uid = NONE;
    char state = 'R';  // 'Z' and 'X' as stat says them; else 'R'
    std::uint64_t startTime = 0;  // clock ticks after boot
    std::string command;
    struct Place {
        bool present = false;  // false: the link fails
        // The object, where examining it through the link would find the
        // same; else it is examined so.
        ObjectStat object;
    };
    Place cwd, root, exe;
};

class DescriptorTables {
public:
    enum class Listing { Read, Denied, Vanished };

    virtual ~DescriptorTables() = default;
    // Called once the processes are listed, before any is read and before
    // prepare: where the tables give each task's facts, they are read here.
    virtual bool readTasks(std::string* error) {
        (void)error;
        return true;
    }
    // The facts of task tid where readTasks gave them, else null; the
    // threads of process pid the same way, ascending. Called from several
    // threads at once, also while prepare runs.
    virtual const TaskFacts* task(long tid) const {
        (void)tid;
        return nullptr;
    }
    virtual const std::vector<long>* threadsOf(long pid) const {
        (void)pid;
        return nullptr;
    }
    // Called once the processes are listed, before any is read: the
    // tables may leave out what scope cannot need.
    virtual bool prepare(const QuestionScope& scope, std::string* error) = 0;
    // The descriptors of task (the thread they are read through; taskPath
    // its directory under procDir), ascending fd. Called from several
    // threads at once.
    virtual Listing read(int procDir, const std::string& taskPath, long task,
                         DescriptorList* descriptors) = 0;
    // Of the threads of process pid (ascending, pid and task among them),
    // those with a table of their own other than task's, the first of each
    // such table.
    virtual std::vector<long> ownTables(long pid, long task, const std::vector<long>& threads) = 0;
    // Whether mappings(), not each process's maps, give the mapped files,
    // without their paths.
    virtual bool givesMappings() const { return false; }
    virtual void mappings(long pid, std::vector<MappedObject>* objects) {
        (void)pid;
        (void)objects;
    }
    // Called once all processes are read, before mapped files and sockets.
    virtual void finish(int procDir, SystemFacts* system) = 0;
};

// readSystem in its two parts: every process with its descriptors, then
// what is read of all of them at once (their mapped files, their sockets).
// With scope.pids, only those processes and their ancestors are read.
bool readProcesses(const std::string& procRoot, SystemFacts* system, DescriptorTables& tables,
                   std::string* error, const QuestionScope& scope = QuestionScope());
void readSharedFacts(int procDir, SystemFacts* system, const QuestionScope& scope);

// False with *error when procRoot cannot be read at all or tables cannot
// prepare; a process that ends while it is read is left out. Sockets that
// scope cannot match stay as their descriptors show them (no socket table
// is read for them), and mapped files it cannot match go without paths.
bool readSystem(const std::string& procRoot, SystemFacts* system, DescriptorTables& tables,
                std::string* error, const QuestionScope& scope = QuestionScope());

// When the process pid of procRoot started, in clock ticks after boot;
// false where there is no such process.
bool readStartTime(const std::string& procRoot, std::uint32_t pid, std::uint64_t* start);

}  // namespace linuxhost
}  // namespace vemo

#endif
