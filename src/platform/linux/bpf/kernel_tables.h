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
    // Loads walk where it is not yet.
    explicit KernelTables(KernelWalk& walk) : walk_(&walk) {}
    // Tables from records already read, for tests.
    explicit KernelTables(std::vector<TaskFileRecord> records);

    bool prepare(std::string* error) override;
    Listing read(int procDir, const std::string& taskPath, long task,
                 std::vector<DescriptorFacts>* descriptors) override;
    std::vector<long> ownTables(long pid, long task, const std::vector<long>& threads) override;
    void finish(int procDir, SystemFacts* system) override;
    bool givesMappings() const override { return walk_ != nullptr; }
    void mappings(long pid, std::vector<MappedObject>* objects) override;

private:
    void index();
    void indexMappings(const std::vector<TaskVmaRecord>& mappings);

    KernelWalk* walk_ = nullptr;
    std::vector<TaskFileRecord> records_;
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> byTable_;  // records
    std::unordered_map<long, std::uint64_t> tableOf_;                      // by task
    std::unordered_map<long, std::vector<long>> tasksOf_;                  // by process, ascending
    std::unordered_map<long, std::vector<MappedObject>> mapped_;            // by process
};

}  // namespace linuxhost
}  // namespace vemo

#endif
