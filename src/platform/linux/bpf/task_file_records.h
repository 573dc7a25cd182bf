// The records of the kernel's walk of every task's descriptors, decoded
// from the bytes the walk gives: every field read within those bytes.
#ifndef VEMO_LINUX_TASK_FILE_RECORDS_H
#define VEMO_LINUX_TASK_FILE_RECORDS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "linux_facts.h"

namespace vemo {
namespace linuxhost {

struct TaskFileRecord {
    std::uint32_t tgid = 0;
    std::uint32_t tid = 0;
    std::uint32_t fd = 0;
    std::uint32_t flags = 0;
    std::uint32_t mode = 0;
    std::uint32_t device = 0;  // the kernel's encoding
    std::uint32_t fsMagic = 0;
    std::int32_t pathError = 0;  // a negative errno where the path was refused
    std::uint64_t position = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::uint64_t description = 0;
    std::uint64_t table = 0;
    std::uint64_t time = 0;  // when the walk read it, ns
    std::string path;
};

// Decodes a walk's bytes whole; false with *error when they end inside a
// record or a record is not of this layout.
bool decodeTaskFileRecords(const char* bytes, std::size_t length,
                           std::vector<TaskFileRecord>* records, std::string* error);

// A walk's bytes decoded as they come, in pieces of any size: the same
// records, and the same refusal, as decoding them whole; no more than one
// piece and one record are kept between pieces.
class TaskFileStream {
public:
    // Takes the next bytes: the records they complete are added to *records.
    bool feed(const char* bytes, std::size_t length, std::vector<TaskFileRecord>* records,
              std::string* error);
    // As feed, but the records they complete replace those of *records,
    // written over where they are: a walk read piece by piece allocates
    // for its paths once, not once a record.
    bool replace(const char* bytes, std::size_t length, std::vector<TaskFileRecord>* records,
                 std::string* error);
    // At the end of the walk: false where it ends inside a record.
    bool end(std::string* error);

private:
    bool take(const char* bytes, std::size_t length, std::size_t from,
              std::vector<TaskFileRecord>* records, std::string* error);

    std::string pending_;
};

// One file mapping of a task.
struct TaskVmaRecord {
    std::uint32_t tgid = 0;
    std::uint32_t tid = 0;
    std::uint32_t flags = 0;
    std::uint32_t device = 0;  // the kernel's encoding
    std::uint64_t inode = 0;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};

// Decodes a walk of mappings whole, as decodeTaskFileRecords does.
bool decodeTaskVmaRecords(const char* bytes, std::size_t length,
                          std::vector<TaskVmaRecord>* records, std::string* error);

// The object one of a task's links leads to.
struct TaskPlaceRecord {
    bool present = false;  // false: the task has none
    std::uint32_t device = 0;  // the kernel's encoding
    std::uint32_t fsMagic = 0;
    std::uint32_t mode = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
};

// One task, as the walk of every task gives it.
struct TaskRecord {
    std::uint32_t tgid = 0;
    std::uint32_t tid = 0;
    std::uint32_t ppid = 0;
    std::uint32_t euid = 0;
    std::uint32_t exitState = 0;
    std::uint64_t startTime = 0;  // ns after boot
    std::string command;
    TaskPlaceRecord cwd, root, exe;
};

// Decodes a walk of tasks whole, as decodeTaskFileRecords does.
bool decodeTaskRecords(const char* bytes, std::size_t length, std::vector<TaskRecord>* records,
                       std::string* error);

// The user-space encoding of a device number the kernel gives.
std::uint64_t deviceOf(std::uint32_t kernelDevice);

// A mapping as the /proc reader reads it off maps, without its path.
MappedObject mappedObjectOf(const TaskVmaRecord& record);

// Adds a record's descriptor to list as the /proc reader would give it:
// its link text and, for an object with a path, its examination; its walk
// order, when the walk read it.
DescriptorFacts& addDescriptor(const TaskFileRecord& record, DescriptorList* list);

}  // namespace linuxhost
}  // namespace vemo

#endif
