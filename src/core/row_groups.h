// Small tables the attribution is built from: rows grouped by key, and a
// map from keys to numbers.
#ifndef VEMO_ROW_GROUPS_H
#define VEMO_ROW_GROUPS_H

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace vemo {

// Rows grouped by a key in 0..keys-1, in row order within a group.
struct Groups {
    std::vector<std::uint32_t> first;  // keys + 1 offsets into rows
    std::vector<std::uint32_t> rows;

    Groups() : first(1, 0) {}
    Groups(std::uint32_t keys,
           const std::vector<std::pair<std::uint32_t, std::uint32_t>>& keyed)
        : first(std::size_t(keys) + 1, 0) {
        for (const auto& kr : keyed)
            ++first[kr.first + 1];
        for (std::uint32_t k = 0; k < keys; ++k)
            first[k + 1] += first[k];
        rows.resize(keyed.size());
        std::vector<std::uint32_t> next(first.begin(), first.end() - 1);
        for (const auto& kr : keyed)
            rows[next[kr.first]++] = kr.second;
    }
    std::uint32_t size(std::uint32_t key) const { return first[key + 1] - first[key]; }
    std::uint32_t* begin(std::uint32_t key) { return rows.data() + first[key]; }
    std::uint32_t* end(std::uint32_t key) { return rows.data() + first[key + 1]; }
    const std::uint32_t* begin(std::uint32_t key) const { return rows.data() + first[key]; }
    const std::uint32_t* end(std::uint32_t key) const { return rows.data() + first[key + 1]; }
};

// A map from keys of two words (the first never ~0) to numbers, with open
// addressing: one allocation, where a node-based map allocates for every
// key.
class KeyMap {
public:
    explicit KeyMap(std::size_t keys) {
        std::size_t capacity = 16;
        while (capacity < 2 * keys)
            capacity *= 2;
        slots_.assign(capacity, Slot{EMPTY, 0, 0});
    }
    // The value of the key, inserting value when the key is new; whether
    // it was.
    std::pair<std::uint32_t, bool> insert(std::uint64_t key, std::uint32_t key2,
                                          std::uint32_t value) {
        std::size_t mask = slots_.size() - 1;
        std::uint64_t mixed =
            (key ^ std::uint64_t(key2) << 40 ^ key2) * 0x9E3779B97F4A7C15ull;
        for (std::size_t i = std::size_t(mixed >> 24) & mask;; i = (i + 1) & mask) {
            Slot& slot = slots_[i];
            if (slot.key == key && slot.key2 == key2)
                return {slot.value, false};
            if (slot.key == EMPTY) {
                slot = Slot{key, key2, value};
                return {value, true};
            }
        }
    }

private:
    static constexpr std::uint64_t EMPTY = ~std::uint64_t(0);
    struct Slot {
        std::uint64_t key;
        std::uint32_t key2;
        std::uint32_t value;
    };
    std::vector<Slot> slots_;
};

}  // namespace vemo

#endif
