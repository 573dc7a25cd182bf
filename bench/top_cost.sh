#!/usr/bin/env bash
# What the live view costs: vemo --top on the tree of 500 processes
# (bench/fd_tree.cpp, about 60,000 descriptors), in an 80x24 tmux session
# of its own for a number of seconds, then quit with q: the processor time
# it takes (user and system) over the time it runs, the share of one
# processor, beside that of vemo --watch 1 (bench/watch_cost.sh). Also the
# largest resident size.
# Usage: bench/top_cost.sh [BUILD_DIR] [SECONDS]   (default: build, 20)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
seconds=${2:-20}
command -v tmux >/dev/null || { echo "top_cost.sh: needs tmux" >&2; exit 2; }

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target vemo fd_tree >/dev/null

work=$(mktemp -d)
mkdir "$work/tree"
group=$("$build/bench/fd_tree" 500 3 20 "$work/tree")
tmux=(tmux -S "$work/tmux" -f /dev/null)
stop_tree() {
  "${tmux[@]}" kill-server 2>/dev/null || true
  kill -- "-$group" 2>/dev/null || true
  rm -rf "$work"
}
trap stop_tree EXIT

for reader in bpf proc; do
  rm -f "$work/time"
  "${tmux[@]}" new-session -d -x 80 -y 24 \
    "/usr/bin/time -f '%e %U %S %M' -o '$work/time' '$PWD/$build/vemo' --top --reader=$reader; sleep 60"
  sleep "$seconds"
  "${tmux[@]}" send-keys q
  for _ in $(seq 50); do [ -s "$work/time" ] && break; sleep 0.1; done
  "${tmux[@]}" kill-server 2>/dev/null || true
  read -r wall user system kib <"$work/time"
  awk -v r=$reader -v w="$wall" -v u="$user" -v s="$system" -v k="$kib" \
    'BEGIN { printf "%s, --top: %.3f of a processor (%.2f s user, %.2f s system over %.1f s), %d KiB at most\n", r, (u + s) / w, u, s, w, k }'
done
