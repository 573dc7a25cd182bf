// Small snapshots built from a stream of choices, shaped to stress the
// report's tables: few pids (so duplicates, self-parents and loops of parent
// links are common), lines of descent in either chain order, lists shared
// between processes, lists behind shared memory or missing, end markers at
// any place, files and program paths that differ only in case. Records
// never overlap, as in every snapshot a kernel makes.
#ifndef VEMO_TEST_RANDOM_SNAPSHOT_H
#define VEMO_TEST_RANDOM_SNAPSHOT_H

#include <cstddef>
#include <cstdint>
#include <random>

#include "snapshot_builder.h"

namespace fixture {

// Where the choices come from.
class Choices {
public:
    virtual ~Choices() = default;
    // A number from 0 to n - 1 (n > 0).
    virtual ULONG below(ULONG n) = 0;
};

class RandomChoices : public Choices {
public:
    explicit RandomChoices(std::uint64_t seed) : random_(seed) {}
    ULONG below(ULONG n) override { return ULONG(random_() % n); }

private:
    std::mt19937_64 random_;
};

// A fuzzer's input, byte by byte; 0 once it is used up.
class ByteChoices : public Choices {
public:
    ByteChoices(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    ULONG below(ULONG n) override;

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

struct GeneratedSnapshot {
    SnapshotBuilder snapshot;
    Modules modules;
};

GeneratedSnapshot generateSnapshot(Choices& choices);

}  // namespace fixture

#endif
