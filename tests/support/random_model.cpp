#include "random_model.h"

#include <string>

namespace fixture {

namespace {

// The holdings besides descriptors, drawn after the rest so that the
// choices that built the model before are still read the same; a spent
// fuzzer input adds none. Files the process also holds by descriptors and
// files it does not, processes without a list, and now and then the same
// holdings as the process before.
void addHoldings(vemo::SnapshotModel& model, Choices& choices) {
    const std::uint32_t files = std::uint32_t(model.files.size());
    std::size_t previous = 0;  // where the process before's holdings start
    for (std::uint32_t p = 0; p < model.processes.size(); ++p) {
        const vemo::ModelProcess& process = model.processes[p];
        const std::size_t first = model.holdings.size();
        switch (choices.below(4)) {
        case 0:
            break;
        case 1:
            for (std::size_t k = previous; k < first; ++k)
                model.holdings.push_back(vemo::ModelHolding{p, model.holdings[k].file,
                                                            model.holdings[k].kind});
            break;
        default: {
            auto file = [&] {
                if (process.hasList && process.listLength != 0 && choices.below(2))
                    return model.handles[process.listStart + choices.below(process.listLength)];
                return std::uint32_t(choices.below(files));
            };
            // One directory and program each at most; a mapped object once.
            for (vemo::HoldingKind kind :
                 {vemo::HoldingKind::Cwd, vemo::HoldingKind::Rtd, vemo::HoldingKind::Txt})
                if (choices.below(2))
                    model.holdings.push_back(vemo::ModelHolding{p, file(), kind});
            for (std::uint32_t n = choices.below(5); n != 0; --n) {
                std::uint32_t mapped = file();
                bool again = false;
                for (std::size_t k = first; k < model.holdings.size(); ++k)
                    again = again || (model.holdings[k].kind == vemo::HoldingKind::Mem &&
                                      model.holdings[k].file == mapped);
                if (!again)
                    model.holdings.push_back(
                        vemo::ModelHolding{p, mapped, vemo::HoldingKind::Mem});
            }
        }
        }
        previous = first;
    }
}

}  // namespace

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
    if (model.convention == vemo::Convention::Linux)
        addHoldings(model, choices);
    return model;
}

}  // namespace fixture
