#include "random_model.h"

#include <string>

namespace fixture {

vemo::SnapshotModel generateModel(Choices& choices) {
    vemo::SnapshotModel model;
    model.convention = choices.below(2) ? vemo::Convention::Linux : vemo::Convention::Os2;
    // Identifiers from a small set spread over the 32-bit range.
    const std::uint32_t ids[] = {0, 1, 2, 3, 65535, 65536, 70000, 4194303, 0x7FFFFFFF, 0xFFFFFFFF};
    auto id = [&] { return ids[choices.below(sizeof ids / sizeof ids[0])]; };

    std::uint32_t files = 1 + choices.below(40);
    for (std::uint32_t f = 0; f < files; ++f) {
        vemo::ModelFile file;
        file.number = f + 1;
        file.kind = std::uint16_t(choices.below(std::uint32_t(vemo::LinuxKind::Count)));
        file.access = std::uint16_t(choices.below(16));
        file.size = std::uint64_t(choices.below(4)) << 32 | choices.below(1000);
        file.path = model.addText("/f" + std::to_string(choices.below(files)));
        model.files.push_back(file);
    }
    // The pool: a run of entries that lists take windows of.
    std::uint32_t poolSize = choices.below(200);
    for (std::uint32_t i = 0; i < poolSize; ++i)
        model.handles.push_back(choices.below(files));

    std::uint32_t processes = choices.below(24);
    for (std::uint32_t i = 0; i < processes; ++i) {
        vemo::ModelProcess process;
        process.pid = id();
        process.ppid = choices.below(4) == 0 ? process.pid : id();
        process.handleCount = choices.below(100);
        process.programPath = model.addText("/bin/p" + std::to_string(choices.below(4)));
        process.command = model.addText("p");
        process.hasList = choices.below(8) != 0;
        if (process.hasList && poolSize != 0) {
            std::uint32_t start = choices.below(poolSize);
            process.listStart = start;
            process.listLength = choices.below(poolSize - start + 1);
            // Now and then the same window as the process before.
            if (i != 0 && model.processes[i - 1].hasList && choices.below(3) == 0) {
                process.listStart = model.processes[i - 1].listStart;
                process.listLength = model.processes[i - 1].listLength;
            }
        }
        model.processes.push_back(process);
    }
    return model;
}

}  // namespace fixture
