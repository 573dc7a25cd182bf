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
#          descriptions of one file, all to be told apart);
#   questions: vemo FILE against fuser FILE (a file several processes hold,
#          and the C library every process maps) and vemo -m against fuser -m
#          (a tmpfs the script mounts), on the machine as it is and with the
#          tree, whose files are on that tmpfs.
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
for tool in lsof lsfd fuser; do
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
holders=()
stop_tree() {
  if [ -n "$group" ]; then
    kill -TERM -- "-$group" 2>/dev/null || true
    group=
  fi
}
cleanup() {
  stop_tree
  if [ "${#holders[@]}" -gt 0 ]; then
    kill -TERM "${holders[@]}" 2>/dev/null || true
    wait "${holders[@]}" 2>/dev/null || true
  fi
  if mountpoint -q "$work/mnt" 2>/dev/null; then
    umount "$work/mnt" || umount -l "$work/mnt" || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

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

# vemo FILE against fuser FILE, vemo -m PATH against fuser -m PATH: each
# median and fuser's over vemo's.
question_case() {
  local name=$1 runs=$2; shift 2
  # shellcheck disable=SC2086
  hyperfine -N --style basic $runs --export-csv "$work/$name.csv" \
    "$build/vemo $*" "fuser $*" >&2
  echo "$name: vemo $*"
  ratios "$work/$name.csv"
}
question_cases() {
  local prefix=$1 runs=$2 file=$3
  question_case "$prefix-file" "$runs" "$file"
  question_case "$prefix-library" "$runs" "$library"
  question_case "$prefix-mount" "$runs" -m "$work/mnt"
}

# A tmpfs that three processes hold by their current directory and one
# file, and later the tree's files.
questions=
if [ "$(id -u)" -eq 0 ]; then
  mkdir "$work/mnt"
  mount -t tmpfs -o size=64m vemo-bench "$work/mnt"
  : >"$work/mnt/held"
  for _ in 1 2 3; do
    (cd "$work/mnt" && exec sleep 100000) <"$work/mnt/held" &
    holders+=("$!")
  done
  library=$(readlink -f "$(ldd "$build/vemo" | awk '$1 ~ /^libc\.so/ { print $3 }')")
  questions=yes
else
  echo "compare.sh: the questions need root, to mount a tmpfs; left out" >&2
fi

run_case quiet --warmup 5 --min-runs 40
if [ -n "$questions" ]; then
  question_cases quiet "--warmup 5 --min-runs 40" "$work/mnt/held"
fi

tree=$work/tree
[ -n "$questions" ] && tree=$work/mnt/tree
mkdir "$tree"
group=$("$build/bench/fd_tree" 500 3 20 "$tree")
run_case tree --warmup 2 --runs 10
if [ -n "$questions" ]; then
  # Held by process 1 of the tree and the third of the tree under it.
  question_cases tree "--warmup 2 --runs 10" "$tree/p1-2"
fi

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
