// Descriptor tables from the kernel's walk: each task's descriptors as one
// pass gave them, with their open file descriptions.
#ifndef VEMO_LINUX_KERNEL_TABLES_H
#define VEMO_LINUX_KERNEL_TABLES_H

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "kernel_walk.h"
#include "system_reader.h"

namespace vemo {
namespace linuxhost {

class KernelTables : public DescriptorTables {
public:
    // Loads walk where it is not yet, and leaves it loaded for the next.
    explicit KernelTables(KernelWalk& walk) : walk_(&walk) {}

    bool readTasks(std::string* error) override;
    const TaskFacts* task(long tid) const override;
    const std::vector<long>* threadsOf(long pid) const override;
    bool prepare(const QuestionScope& scope, std::string* error) override;
    Listing read(int procDir, const std::string& taskPath, long task,
                 DescriptorList* descriptors) override;
    std::vector<long> ownTables(long pid, long task, const std::vector<long>& threads) override;
    void finish(int procDir, SystemFacts* system) override;
    bool givesMappings() const override { return walk_ != nullptr; }
    void mappings(long pid, std::vector<MappedObject>* objects) override;

private:
    // A table's descriptors as the first of its tasks the walk met gives
    // them, made as the walk is read; handed over whole to its one reader.
    struct Table {
        long tid = -1;
        DescriptorList descriptors;  // ascending fd
        std::uint32_t readers = 0;                 // processes holding it
    };
    // What one shard of the walk gives, kept apart while the shards are
    // read at once.
    struct Shard {
        std::unordered_map<std::uint64_t, Table> byTable;
        std::unordered_map<long, std::uint64_t> tableOf;
        std::unordered_map<long, std::vector<long>> tasksOf;
    };
    static void add(const QuestionScope& scope, Shard* shard, std::vector<TaskFileRecord>* batch);
    void index(Shard* even, Shard* odd);
    void indexMappings(const std::vector<TaskVmaRecord>& mappings);

    KernelWalk* walk_ = nullptr;
    std::unordered_map<std::uint64_t, Table> byTable_;
    std::unordered_map<long, std::uint64_t> tableOf_;      // by task
    std::unordered_map<long, std::vector<long>> tasksOf_;  // by process, ascending
    std::unordered_map<long, std::vector<MappedObject>> mapped_;  // by process
    std::unordered_map<long, TaskFacts> tasks_;                  // by task
    std::unordered_map<long, std::vector<long>> threads_;        // by process, ascending
};

}  // namespace linuxhost
}  // namespace vemo

#endif
