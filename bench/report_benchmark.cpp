// The report core on a synthetic snapshot of a busy system: a process tree
// four wide, each process holding descriptions inherited from its parent
// and some of its own.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "snapshot_builder.h"
#include "vemo.h"

namespace {

using fixture::SnapshotBuilder;

SnapshotBuilder busySystem(int processes, int ownFiles, int inheritedFiles) {
    SnapshotBuilder s(0x10000, vemo::ULONG(processes) * 2048 + 0x10000);
    std::vector<std::vector<vemo::USHORT>> held(processes);
    vemo::USHORT next = 1;
    for (int i = 0; i < processes; ++i) {
        int parent = i == 0 ? -1 : (i - 1) / 4;
        std::vector<vemo::USHORT>& handles = held[i];
        if (parent >= 0) {
            for (int k = 0; k < inheritedFiles && k < int(held[parent].size()); ++k)
                handles.push_back(held[parent][k]);
        }
        for (int k = 0; k < ownFiles; ++k) {
            s.addFile({"C:\\DATA\\P" + std::to_string(i) + "\\FILE" + std::to_string(k) + ".DAT",
                       next, 4096, 0x20, 0x42});
            handles.push_back(next++);
        }
        s.addProcess({vemo::USHORT(i + 1), vemo::USHORT(parent + 1), 1, handles});
    }
    return s;
}

void BM_Report(benchmark::State& state) {
    SnapshotBuilder s = busySystem(int(state.range(0)), 10, 6);
    vemo::ReplayPlatform platform(s.bytes(), s.base(), {{1, {0, "C:\\BIN\\SERVER.EXE"}}});
    std::FILE* out = std::fopen("/dev/null", "w");
    for (auto _ : state) {
        if (vemo::vemo(platform, out, stderr) != 0)
            state.SkipWithError("report failed");
    }
    std::fclose(out);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Report)->Arg(50)->Arg(200)->Arg(800)->Unit(benchmark::kMillisecond);

// A crafted worst case: one line of descent as deep as the snapshot holds,
// every process holding one number none of its ancestors holds, so every
// test walks every ancestor.
void BM_DeepParentLine(benchmark::State& state) {
    int depth = int(state.range(0));
    SnapshotBuilder s(0x10000, vemo::ULONG(depth) * 130 + 0x1000);
    for (int i = 0; i < depth; ++i)
        s.addProcess({vemo::USHORT(i + 1), vemo::USHORT(i), 0, {vemo::USHORT(i % 65534 + 1)}});
    vemo::ReplayPlatform platform(s.bytes(), s.base(), {});
    std::FILE* out = std::fopen("/dev/null", "w");
    for (auto _ : state) {
        if (vemo::vemo(platform, out, stderr) != 0)
            state.SkipWithError("report failed");
    }
    std::fclose(out);
}
BENCHMARK(BM_DeepParentLine)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
