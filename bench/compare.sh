#!/usr/bin/env bash
# Times a report of this machine by vemo against lsof -n, lsfd and the two
# floors, each case in one hyperfine run, and prints each median and its
# ratio to vemo's. The floors: the bare walk of the kernel reader
# (bench/bpf_floor.cpp, where the build has it) and the least a reader of
# /proc does (bench/proc_floor.cpp):
#   quiet: the machine as it is;
#   tree:  with a tree of 500 processes, fan-out 3, 20 opens each, inherited
#          (bench/fd_tree.cpp; about 60,000 descriptors), also with the peak
#          memory of each program and vemo's kcmp calls per descriptor;
#   json:  at the same tree, vemo --json against the text report (the goal:
#          at most 1.5 x);
#   one file: 4 processes opening one file 19,000 times each (76,000
#          descriptions of one file, all to be told apart).
# Usage: bench/compare.sh [BUILD_DIR]   (default: build; the programs are built there)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

if ! command -v hyperfine >/dev/null 2>&1; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "compare.sh: hyperfine is missing (Debian package hyperfine)" >&2
    exit 1
  fi
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq hyperfine
fi
for tool in lsof lsfd; do
  command -v "$tool" >/dev/null 2>&1 || { echo "compare.sh: $tool is missing" >&2; exit 1; }
done

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target vemo fd_tree proc_floor >/dev/null
floors=("$build/bench/proc_floor")
if cmake --build "$build" -j2 --target bpf_floor >/dev/null 2>&1; then
  floors=("$build/bench/bpf_floor" "${floors[@]}")
fi

work=$(mktemp -d)
group=
stop_tree() {
  if [ -n "$group" ]; then
    kill -TERM -- "-$group" 2>/dev/null || true
    group=
  fi
}
trap 'stop_tree; rm -rf "$work"' EXIT

# hyperfine's medians, each with its ratio to the first command's.
ratios() {
  # Columns: command,mean,stddev,median,user,system,min,max (seconds).
  awk -F, 'NR == 2 { base = $4 }
           NR >= 2 { printf "  %-22s median %9.2f ms  %6.2f x vemo\n", $1, $4 * 1000, $4 / base }' "$1"
}

run_case() {
  local name=$1; shift
  hyperfine -N --style basic "$@" --export-csv "$work/$name.csv" \
    "$build/vemo" "${floors[@]}" "lsof -n" "lsfd" >&2
  echo "$name: $(ls /proc | grep -c '^[0-9]') processes, $("$build/bench/proc_floor") descriptors"
  ratios "$work/$name.csv"
}

run_case quiet --warmup 5 --min-runs 40

mkdir "$work/tree"
group=$("$build/bench/fd_tree" 500 3 20 "$work/tree")
run_case tree --warmup 2 --runs 10

hyperfine -N --style basic --warmup 2 --runs 10 --export-csv "$work/json.csv" \
  "$build/vemo" "$build/vemo --json" >&2
echo "json: the same tree, the whole answer as JSON"
ratios "$work/json.csv"

echo "  peak memory (maximum resident set):"
for command in "$build/vemo" "lsof -n" "lsfd"; do
  # shellcheck disable=SC2086
  kb=$( { /usr/bin/time -f %M $command >/dev/null; } 2>&1 | tail -n 1)
  printf "  %-22s %8d KiB\n" "$command" "$kb"
done
kcmp_calls() {
  local calls descriptors
  calls=$(strace -f -c -e trace=kcmp "$build/vemo" 2>&1 >/dev/null | awk '$NF == "kcmp" { print $4 }')
  descriptors=$("$build/bench/proc_floor")
  awk -v c="${calls:-0}" -v d="$descriptors" \
    'BEGIN { printf "  kcmp calls: %d for %d descriptors, %.2f per descriptor\n", c, d, c / d }'
}
if command -v strace >/dev/null 2>&1; then
  kcmp_calls
  stop_tree
  # Every file opened separately by 10 processes at position 0.
  mkdir "$work/separate"
  group=$("$build/bench/fd_tree" --separate 10 1 2000 "$work/separate")
  echo "separate: 10 processes opening the same 2000 files"
  kcmp_calls
fi
stop_tree

mkdir "$work/onefile"
group=$("$build/bench/fd_tree" --one-file 4 3 19000 "$work/onefile")
run_case onefile --warmup 1 --runs 5
if command -v strace >/dev/null 2>&1; then
  kcmp_calls
fi
stop_tree
