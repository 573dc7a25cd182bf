// The report core on each shape of bench/shapes.h. Google Benchmark's
// bytes_per_second is the snapshot's extent over the time: every shape
// should come within a small factor of the busy system's rate.
#include <benchmark/benchmark.h>

#include <cstdio>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "replay_platform.h"
#include "shapes.h"
#include "os2_run.h"

namespace {

void reportShape(benchmark::State& state, const shapes::NamedShape* named) {
    shapes::Shape shape = named->make();
    vemo::ReplayPlatform platform(shape.snapshot.bytes(), shape.snapshot.base(), shape.modules);
    std::FILE* out = std::fopen("/dev/null", "w");
    for (auto _ : state) {
        if (vemo::vemo(platform, out, stderr) != 0)
            state.SkipWithError("report failed");
    }
    std::fclose(out);
    state.SetBytesProcessed(std::int64_t(state.iterations()) *
                            std::int64_t(shape.snapshot.bytes().size()));
    state.counters["extent_bytes"] = double(shape.snapshot.bytes().size());
}

}  // namespace

int main(int argc, char** argv) {
#ifdef __GLIBC__
    // Every run maps and faults in its snapshot buffer afresh, as vemo's
    // one run in a new process does; left to itself the heap would keep
    // the smaller buffers mapped from one run to the next.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
    for (const shapes::NamedShape& named : shapes::allShapes())
        benchmark::RegisterBenchmark(named.name, reportShape, &named)
            ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
