#!/usr/bin/env bash
# What watching costs: vemo --watch 1 for a number of intervals on the tree
# of 500 processes (bench/fd_tree.cpp, about 60,000 descriptors), as the
# processor time it takes (user and system) over the time it runs: the
# share of one processor. The goal: at most 0.1 with the kernel reader.
# Also the largest resident size, which must not grow with the intervals.
# Usage: bench/watch_cost.sh [BUILD_DIR] [INTERVALS]   (default: build, 20)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
intervals=${2:-20}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target vemo fd_tree >/dev/null

work=$(mktemp -d)
mkdir "$work/tree"
group=$("$build/bench/fd_tree" 500 3 20 "$work/tree")
stop_tree() {
  kill -- "-$group" 2>/dev/null || true
  rm -rf "$work"
}
trap stop_tree EXIT

for reader in bpf proc; do
  for count in "$intervals" $((intervals * 2)); do
    /usr/bin/time -f "%e %U %S %M" -o "$work/time" \
      "$build/vemo" --reader=$reader --watch 1 --count "$count" >/dev/null
    read -r wall user system kib <"$work/time"
    awk -v r=$reader -v n="$count" -v w="$wall" -v u="$user" -v s="$system" -v k="$kib" \
      'BEGIN { printf "%s, %d intervals: %.3f of a processor (%.2f s user, %.2f s system over %.1f s), %d KiB at most\n", r, n, (u + s) / w, u, s, w, k }'
  done
done
