#include "attribution.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace vemo {

namespace {

// Rows grouped by a key in 0..keys-1, in row order within a group.
struct Groups {
    std::vector<ULONG> first;  // keys + 1 offsets into rows
    std::vector<ULONG> rows;

    Groups(ULONG keys, const std::vector<std::pair<ULONG, ULONG>>& keyed) : first(keys + 1, 0) {
        for (const auto& kr : keyed)
            ++first[kr.first + 1];
        for (ULONG k = 0; k < keys; ++k)
            first[k + 1] += first[k];
        rows.resize(keyed.size());
        std::vector<ULONG> next(first.begin(), first.end() - 1);
        for (const auto& kr : keyed)
            rows[next[kr.first]++] = kr.second;
    }
    ULONG size(ULONG key) const { return first[key + 1] - first[key]; }
    const ULONG* begin(ULONG key) const { return rows.data() + first[key]; }
    const ULONG* end(ULONG key) const { return rows.data() + first[key + 1]; }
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
    std::pair<ULONG, bool> insert(std::uint64_t key, ULONG key2, ULONG value) {
        std::size_t mask = slots_.size() - 1;
        std::uint64_t mixed = (key ^ std::uint64_t(key2) << 40 ^ key2) * 0x9E3779B97F4A7C15ull;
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
        ULONG key2;
        ULONG value;
    };
    std::vector<Slot> slots_;
};

// Lists this short cost less to read again than to look up: they are
// neither remembered nor counted in once only.
const ULONG SHORT_LIST = 32;

struct ListSpan {
    ULONG position;
    ULONG length;
};

// Whether fh came earlier in the list being read: the entries read so far
// carry the current stamp.
inline bool duplicate(std::vector<ULONG>& seen, ULONG stamp, USHORT fh) {
    if (seen[fh] == stamp)
        return true;
    seen[fh] = stamp;
    return false;
}

}  // namespace

// The parent links form a graph in which every process has at most one
// parent: the first process in chain order with its ppid. Followed upwards,
// they end at a process without parent or run into a loop, and every
// process of a loop is an ancestor of all the others and of itself. Taking
// each loop as one unit holding all its members' lists, the units form a
// forest, and the ancestors of a process are its parent's unit and the
// units above it.
//
// The walk goes down that forest. Invariant: at a unit, held[x] > 0 exactly
// when a unit on the path from the root down to it holds x; content names
// that set of numbers (two units with the same content hold the same
// numbers). A process's answer depends only on its list and the content at
// its parent's unit, so for a long list it is computed once for each such
// pair. A long list is counted in once however many units on the path hold
// it, and once for a run of siblings that share it.
//
// Cost: the long lists of the units that have children or listed
// processes under them, counted once per path or run of siblings that they
// start, plus each distinct (long list, content) pair's list once, plus
// the answers. Lists of at most SHORT_LIST entries are read at every use, a
// cost bounded by the size of the process records that use them.
Attribution::Attribution(const SnapshotTables& tables)
    : start_(tables.processes.size(), 0), count_(tables.processes.size(), 0) {
    const ULONG n = ULONG(tables.processes.size());

    // A list is known by its place and length.
    auto hasList = [&](ULONG process) {
        const ProcessRow& row = tables.processes[process];
        return row.hasList && row.listLength != 0;
    };
    auto listKey = [&](ULONG process) {
        const ProcessRow& row = tables.processes[process];
        return std::uint64_t(row.list) << 16 | row.listLength;
    };
    auto listEntries = [&](ULONG process) {
        const ProcessRow& row = tables.processes[process];
        return ListSpan{row.list, row.listLength};
    };

    std::vector<ULONG> parent(n);
    for (ULONG i = 0; i < n; ++i)
        parent[i] = findpid(tables, tables.processes[i].ppid);

    // Loops of parent links. Only first processes of their pid are anyone's
    // parent, so only they can lie on a loop.
    std::vector<ULONG> loopOf(n, NONE);
    ULONG loops = 0;
    {
        std::vector<UCHAR> state(n, 0);  // 0 not seen, 1 on this path, 2 done
        std::vector<ULONG> path;
        for (ULONG j = 0; j < n; ++j) {
            if (state[j] || findpid(tables, tables.processes[j].pid) != j)
                continue;
            path.clear();
            ULONG v = j;
            while (v != NONE && state[v] == 0) {
                state[v] = 1;
                path.push_back(v);
                v = parent[v];
            }
            if (v != NONE && state[v] == 1) {
                for (auto k = path.rbegin(); k != path.rend(); ++k) {
                    loopOf[*k] = loops;
                    if (*k == v)
                        break;
                }
                ++loops;
            }
            for (ULONG u : path)
                state[u] = 2;
        }
    }

    // Units: 0..n-1 a process that is no loop's member, n + l loop l.
    const ULONG units = n + loops;
    auto unitOf = [&](ULONG process) {
        return loopOf[process] != NONE ? n + loopOf[process] : process;
    };
    std::vector<std::pair<ULONG, ULONG>> childOf, memberOf, queryOf;
    childOf.reserve(n);
    queryOf.reserve(n);
    std::vector<ULONG> roots;
    for (ULONG j = 0; j < n; ++j) {
        if (loopOf[j] != NONE) {
            memberOf.emplace_back(loopOf[j], j);
        } else if (findpid(tables, tables.processes[j].pid) == j) {
            if (parent[j] == NONE)
                roots.push_back(j);
            else
                childOf.emplace_back(unitOf(parent[j]), j);
        }
    }
    for (ULONG l = 0; l < loops; ++l)
        roots.push_back(n + l);

    std::vector<ULONG> held(std::size_t(tables.largestListEntry) + 1, 0);
    std::vector<ULONG> seen(held.size(), 0);
    ULONG stamp = 0;
    ULONG content = 0;  // the empty set
    ULONG contents = 1;
    // Each distinct (list, content) once; a process answered the same as
    // an earlier one shares its numbers.
    auto hasLongList = [&](ULONG process) {
        return hasList(process) && tables.processes[process].listLength > SHORT_LIST;
    };
    ULONG longLists = 0;
    for (ULONG i = 0; i < n; ++i)
        longLists += hasLongList(i);
    KeyMap answers(longLists);
    auto answer = [&](ULONG process) {
        ListSpan list = listEntries(process);
        if (list.length > SHORT_LIST) {
            auto known = answers.insert(listKey(process), content, process);
            if (!known.second) {
                start_[process] = start_[known.first];
                count_[process] = count_[known.first];
                return;
            }
        }
        if (++stamp == 0) {
            seen.assign(seen.size(), 0);
            stamp = 1;
        }
        start_[process] = ULONG(pool_.size());
        const UCHAR* p = tables.bytes + list.position;
        for (ULONG k = 0; k < list.length; ++k, p += 2) {
            USHORT fh = ushortAt(p);
            if (!duplicate(seen, stamp, fh) && held[fh] == 0)
                pool_.push_back(fh);
        }
        count_[process] = ULONG(pool_.size()) - start_[process];
    };

    for (ULONG i = 0; i < n; ++i) {
        if (!hasList(i))
            continue;
        if (parent[i] == NONE)
            answer(i);
        else
            queryOf.emplace_back(unitOf(parent[i]), i);
    }
    Groups children(units, childOf), members(loops, memberOf), queries(units, queryOf);
    childOf.clear();
    memberOf.clear();
    queryOf.clear();
    // Siblings with the same long list come one after the other, so that
    // the list is counted in once for all of them (see enter below).
    auto siblingKey = [&](ULONG process) {
        return hasLongList(process) ? listKey(process) + 1 : 0;
    };
    for (ULONG unit = 0; unit < units; ++unit) {
        ULONG* first = children.rows.data() + children.first[unit];
        ULONG* last = children.rows.data() + children.first[unit + 1];
        if (last - first > 1)
            std::sort(first, last, [&](ULONG a, ULONG b) {
                return siblingKey(a) < siblingKey(b) || (siblingKey(a) == siblingKey(b) && a < b);
            });
    }

    auto forEachMember = [&](ULONG unit, auto&& visit) {
        if (unit < n) {
            visit(unit);
            return;
        }
        for (const ULONG* m = members.begin(unit - n); m != members.end(unit - n); ++m)
            visit(*m);
    };

    // How often each list is counted in on the path, by the lists of the
    // units that are entered.
    ULONG counted = 0;
    for (ULONG unit = 0; unit < units; ++unit) {
        if (children.size(unit) != 0 || queries.size(unit) != 0)
            forEachMember(unit, [&](ULONG process) { counted += hasLongList(process); });
    }
    KeyMap activeOf(counted);
    std::vector<ULONG> active;
    auto countIn = [&](ULONG process, bool* changed) {
        if (!hasList(process))
            return;
        ListSpan list = listEntries(process);
        if (list.length > SHORT_LIST) {
            auto id = activeOf.insert(listKey(process), 0, ULONG(active.size()));
            if (id.second)
                active.push_back(0);
            if (active[id.first]++ != 0)
                return;
        }
        const UCHAR* p = tables.bytes + list.position;
        for (ULONG k = 0; k < list.length; ++k, p += 2)
            if (held[ushortAt(p)]++ == 0)
                *changed = true;
    };
    auto countOut = [&](ULONG process) {
        if (!hasList(process))
            return;
        ListSpan list = listEntries(process);
        if (list.length > SHORT_LIST && --active[activeOf.insert(listKey(process), 0, 0).first] != 0)
            return;
        const UCHAR* p = tables.bytes + list.position;
        for (ULONG k = 0; k < list.length; ++k, p += 2)
            --held[ushortAt(p)];
    };

    struct Frame {
        ULONG unit;
        ULONG nextChild;
        ULONG savedContent;
    };
    std::vector<Frame> stack;
    stack.reserve(units);
    // A process with a long list leaves it counted in when the walk comes
    // back up from it; the next sibling takes it over when its list is the
    // same (with the content it gave), and anything else counts it out.
    struct Kept {
        ULONG process = NONE;
        std::size_t depth = 0;
        ULONG content = 0;
    } kept;
    auto release = [&]() {
        if (kept.process != NONE)
            countOut(kept.process);
        kept.process = NONE;
    };
    auto enter = [&](ULONG unit) {
        // A unit with nothing under it changes no answer.
        if (children.size(unit) == 0 && queries.size(unit) == 0)
            return;
        ULONG savedContent = content;
        if (kept.process != NONE && unit < n && kept.depth == stack.size() &&
            siblingKey(unit) == siblingKey(kept.process)) {
            content = kept.content;
            kept.process = NONE;
        } else {
            release();
            bool changed = false;
            forEachMember(unit, [&](ULONG process) { countIn(process, &changed); });
            if (changed)
                content = contents++;
        }
        stack.push_back(Frame{unit, 0, savedContent});
        for (const ULONG* q = queries.begin(unit); q != queries.end(unit); ++q)
            answer(*q);
    };
    auto leave = [&]() {
        release();
        Frame& top = stack.back();
        if (top.unit < n && hasLongList(top.unit))
            kept = Kept{top.unit, stack.size() - 1, content};
        else
            forEachMember(top.unit, countOut);
        content = top.savedContent;
        stack.pop_back();
    };
    for (ULONG root : roots) {
        enter(root);
        while (!stack.empty()) {
            Frame& top = stack.back();
            if (top.nextChild < children.size(top.unit))
                enter(children.begin(top.unit)[top.nextChild++]);
            else
                leave();
        }
        release();
    }
}

}  // namespace vemo
