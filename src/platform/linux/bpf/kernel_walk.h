// The kernel's own walk of every task's descriptors: the program loaded
// once, then walked; the key masking its identities is drawn in the
// kernel and never read back.
#ifndef VEMO_LINUX_KERNEL_WALK_H
#define VEMO_LINUX_KERNEL_WALK_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "task_file_records.h"

struct task_files;

namespace vemo {
namespace linuxhost {

class KernelWalk {
public:
    KernelWalk();
    ~KernelWalk();
    KernelWalk(const KernelWalk&) = delete;
    KernelWalk& operator=(const KernelWalk&) = delete;

    // Whether this process may use the walk: false with the reason in *why.
    static bool usable(std::string* why);

    // Loads the program (once): false with the reason in *why where the
    // kernel would not.
    bool load(std::string* why);

    // Takes a batch of one shard's records (0: the processes of even id,
    // 1: of odd id, where the walk is shared), in the kernel's order, on the
    // thread that reads that shard; it may take the records' contents.
    typedef std::function<void(unsigned shard, std::vector<TaskFileRecord>* batch)> RecordSink;

    // One walk of every task's table, its records handed to take as they
    // are read: the walk is never held whole.
    bool walk(const RecordSink& take, std::string* error);

    // One walk of every task's file mappings, each task's in address order.
    bool walkMappings(std::vector<TaskVmaRecord>* records, std::string* error);

    // One walk of every task but kernel threads.
    bool walkTasks(std::vector<TaskRecord>* records, std::string* error);

    // Whether this process could read the key back from the kernel: it
    // never should, or the identities would give the addresses away.
    bool keyReadable() const;

    // Whether this process maps the object of device and inode only for
    // the program loaded: a mapping of the reader's own, no fact of the
    // system.
    bool mapsForItself(std::uint64_t device, std::uint64_t inode) const;

    // Lets go of the program, so that the rest of the snapshot does not
    // show it mapped.
    void unload();

private:
    task_files* loaded_;
    std::uint64_t mappedDevice_ = 0;
    std::uint64_t mappedInode_ = 0;
};

}  // namespace linuxhost
}  // namespace vemo

#endif
