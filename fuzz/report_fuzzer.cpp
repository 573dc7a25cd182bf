// The input as the choices that build a snapshot: every input is a sound
// snapshot, so each mutation reaches the report, which must equal the
// literal walks' report byte for byte.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "random_snapshot.h"
#include "run_report.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fixture::ByteChoices choices(data, size);
    fixture::GeneratedSnapshot generated = fixture::generateSnapshot(choices);
    try {
        fixture::Outcome outcome = fixture::runReport(generated.snapshot, generated.modules);
        if (outcome.status != 0) {
            std::fprintf(stderr, "report fuzzer: a sound snapshot failed: %s",
                         outcome.err.c_str());
            std::abort();
        }
    } catch (const std::logic_error& difference) {
        std::fprintf(stderr, "report fuzzer: %s\n", difference.what());
        std::abort();
    }
    return 0;
}
