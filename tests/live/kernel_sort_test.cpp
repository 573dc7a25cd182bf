// Sorting in the kernel's order of descriptions, here a table's: the order
// and the marks of the same, whatever fails, on one thread or several.
#include <atomic>
#include <cmath>
#include <map>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "kernel_sort.h"

namespace {

using namespace vemo::linuxhost;

// Item i has description descriptionOf[i]; failing items answer failure,
// from their first comparison on or, with healsAfter, only then.
struct Table {
    std::vector<int> descriptionOf;
    std::vector<Comparison> failing;  // Same: does not fail
    std::atomic<std::size_t> calls{0};

    Comparison compare(std::size_t a, std::size_t b) {
        ++calls;
        if (failing[a] != Comparison::Same)
            return failing[a];
        if (failing[b] != Comparison::Same)
            return failing[b];
        int x = descriptionOf[a], y = descriptionOf[b];
        return x < y ? Comparison::Before : x > y ? Comparison::After : Comparison::Same;
    }
};

struct Case {
    const char* what;
    std::vector<std::size_t> listSizes;
    int descriptions;        // drawn at random for each item
    std::size_t goneEvery;   // 0: none
    std::size_t refusedEvery;
};

TEST(KernelSort, SortsAndMarksTheSame) {
    const Case cases[] = {
        {"one item", {1}, 1, 0, 0},
        {"all one description", {200}, 1, 0, 0},
        {"all apart", {1000}, 1000000, 0, 0},
        {"many opens of one file, all apart", {76000}, 1 << 30, 0, 0},
        {"one list of a length that is no power of two", {19000, 3000}, 1 << 30, 0, 0},
        {"a few descriptions", {777}, 7, 0, 0},
        {"many lists of every size", {1, 2, 3, 5, 8, 13, 0, 21, 34, 55}, 4, 0, 0},
        {"some gone, some refused", {300, 301}, 40, 13, 17},
        {"everything refused", {50}, 3, 0, 1},
        {"every other gone", {64}, 2, 2, 0},
        {"long, beside short ones, some gone, some refused", {5, 20000, 7}, 300, 97, 101},
    };
    std::mt19937 random(13);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::vector<std::size_t>> lists;
        Table table;
        for (std::size_t size : c.listSizes) {
            lists.emplace_back();
            for (std::size_t i = 0; i < size; ++i) {
                std::size_t id = table.descriptionOf.size();
                lists.back().push_back(id);
                table.descriptionOf.push_back(int(random() % unsigned(c.descriptions)));
                Comparison failing = Comparison::Same;
                if (c.goneEvery && id % c.goneEvery == 1 % c.goneEvery)
                    failing = Comparison::Gone;
                else if (c.refusedEvery && id % c.refusedEvery == 0)
                    failing = Comparison::Refused;
                table.failing.push_back(failing);
            }
        }
        std::vector<std::vector<SortedItem>> first;
        std::size_t firstCalls = 0;
        for (unsigned threads : {1u, 3u}) {
            SCOPED_TRACE(threads);
            table.calls = 0;
            std::vector<Comparison> failures(table.descriptionOf.size(), Comparison::Same);
            std::vector<std::vector<SortedItem>> sorted = sortInKernelOrder(
                lists, [&table](std::size_t a, std::size_t b) { return table.compare(a, b); },
                threads, &failures);
            ASSERT_EQ(sorted.size(), lists.size());
            for (std::size_t l = 0; l < lists.size(); ++l) {
                // Every item that does not fail, once, in order, marked the
                // same exactly where it is; every other, with its failure,
                // unless it was never compared (a list of one).
                std::multiset<std::size_t> expected, got;
                for (std::size_t id : lists[l]) {
                    bool alone = lists[l].size() == 1;
                    if (table.failing[id] == Comparison::Same || alone)
                        expected.insert(id);
                    EXPECT_EQ(failures[id], alone ? Comparison::Same : table.failing[id]) << id;
                }
                for (std::size_t i = 0; i < sorted[l].size(); ++i) {
                    const SortedItem& item = sorted[l][i];
                    got.insert(item.id);
                    if (i == 0) {
                        EXPECT_FALSE(item.sameAsPrevious);
                        continue;
                    }
                    int before = table.descriptionOf[sorted[l][i - 1].id];
                    int here = table.descriptionOf[item.id];
                    EXPECT_LE(before, here);
                    EXPECT_EQ(item.sameAsPrevious, before == here) << i;
                }
                EXPECT_EQ(got, expected);
            }
            // About log2(n) comparisons each, and the same ones on any
            // number of threads.
            std::size_t items = table.descriptionOf.size();
            EXPECT_LE(double(table.calls), 2.0 * double(items) * std::log2(double(items) + 1) + 1);
            // Items all apart need about log2(n!) comparisons, which only
            // merges of runs of about one length come close to.
            if (c.descriptions >= 1000000 && !c.goneEvery && !c.refusedEvery) {
                double bound = 0;
                for (std::size_t size : c.listSizes)
                    bound += double(size) * (std::log2(double(size)) - 1);
                EXPECT_LE(double(table.calls), bound);
            }
            if (threads == 1) {
                first = sorted;
                firstCalls = table.calls;
            } else {
                EXPECT_EQ(table.calls, firstCalls);
                for (std::size_t l = 0; l < lists.size(); ++l) {
                    ASSERT_EQ(sorted[l].size(), first[l].size());
                    for (std::size_t i = 0; i < sorted[l].size(); ++i)
                        EXPECT_EQ(sorted[l][i].id, first[l][i].id);
                }
            }
        }
    }
}

// Descriptors that vanish while the long sort runs, some of them between
// the pieces of a long merge: none is lost, and no description is parted
// around them.
TEST(KernelSort, ItemsVanishingMidway) {
    const std::size_t items = 12000, vanishEvery = 7;
    std::vector<int> descriptionOf(items);
    std::mt19937 random(5);
    for (int& d : descriptionOf)
        d = int(random() % 40);
    // Vanishing while blocks are sorted, in the early rounds, and all
    // through the last one, which is long enough to be done in pieces.
    std::size_t total = 0;
    {
        std::vector<std::size_t> list(items);
        for (std::size_t i = 0; i < items; ++i)
            list[i] = i;
        std::vector<Comparison> failures(items, Comparison::Same);
        sortInKernelOrder({list},
                          [&](std::size_t a, std::size_t b) {
                              ++total;
                              return descriptionOf[a] < descriptionOf[b]   ? Comparison::Before
                                     : descriptionOf[a] > descriptionOf[b] ? Comparison::After
                                                                           : Comparison::Same;
                          },
                          1, &failures);
    }
    std::vector<std::size_t> moments{20000, 60000};
    for (std::size_t k = 0; k < 40; ++k)
        moments.push_back(total - items + k * items / 40);
    for (std::size_t vanishAfter : moments) {
        SCOPED_TRACE(vanishAfter);
        std::atomic<std::size_t> calls{0};
        auto order = [&](std::size_t a, std::size_t b) {
            if (++calls > vanishAfter && (a % vanishEvery == 0 || b % vanishEvery == 0))
                return Comparison::Gone;
            int x = descriptionOf[a], y = descriptionOf[b];
            return x < y ? Comparison::Before : x > y ? Comparison::After : Comparison::Same;
        };
        std::vector<std::size_t> list(items);
        for (std::size_t i = 0; i < items; ++i)
            list[i] = i;
        std::vector<Comparison> failures(items, Comparison::Same);
        std::vector<SortedItem> sorted = sortInKernelOrder({list}, order, 2, &failures)[0];
        std::vector<int> seen(items, 0);
        std::map<int, std::set<std::size_t>> groupsOf;  // of each description's steady items
        std::size_t group = 0;
        for (std::size_t i = 0; i < sorted.size(); ++i) {
            std::size_t id = sorted[i].id;
            ++seen[id];
            if (i > 0 && !sorted[i].sameAsPrevious)
                ++group;
            if (i > 0) {
                int before = descriptionOf[sorted[i - 1].id];
                EXPECT_LE(before, descriptionOf[id]) << i;
                if (sorted[i].sameAsPrevious) {
                    EXPECT_EQ(before, descriptionOf[id]) << i;
                }
            }
            if (id % vanishEvery != 0)
                groupsOf[descriptionOf[id]].insert(group);
        }
        for (std::size_t id = 0; id < items; ++id) {
            bool failed = failures[id] != Comparison::Same;
            EXPECT_EQ(seen[id] + (failed ? 1 : 0), 1) << id;
            if (id % vanishEvery != 0) {
                EXPECT_FALSE(failed) << id;
            }
        }
        for (const auto& d : groupsOf)
            EXPECT_EQ(d.second.size(), 1u) << "description " << d.first;
    }
}

// A comparison that fails once while both items answer afterwards: one of
// them is kept apart, the rest still sorted.
TEST(KernelSort, AFailureThatPasses) {
    Table table;
    table.descriptionOf = {1, 1, 2, 2};
    table.failing.assign(4, Comparison::Same);
    bool failed = false;
    std::vector<Comparison> failures(4, Comparison::Same);
    std::vector<std::vector<SortedItem>> sorted = sortInKernelOrder(
        {{0, 1, 2, 3}},
        [&](std::size_t a, std::size_t b) {
            if (a != b && !failed) {
                failed = true;
                return Comparison::Gone;
            }
            return table.compare(a, b);
        },
        1, &failures);
    ASSERT_EQ(sorted[0].size(), 3u);
    EXPECT_EQ(failures[1], Comparison::Gone);
    EXPECT_EQ(sorted[0][0].id, 0u);
    EXPECT_EQ(sorted[0][1].id, 2u);
    EXPECT_TRUE(sorted[0][2].sameAsPrevious);
}

}  // namespace
