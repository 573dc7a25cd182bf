#!/usr/bin/env bash
# A machine holding a million descriptors: 100 processes side by side with
# 10,000 each (bench/fd_holders.cpp: of every ten, a file of the process's
# own, a second descriptor of it, the two ends of a pipe and six opens of
# 1,000 files every process opens; one process also holds a file no one
# else does), on a tmpfs of the script's own where it runs as root.
# Timed by hyperfine, few runs each, as a peer takes a minute here:
#   report:      vemo and vemo --json against lsof -n and lsfd;
#   one file:    vemo FILE against fuser FILE, the file held once;
#   one process: vemo -p PID against lsof -p PID and lsfd -p PID;
# each median with its ratio to vemo's first command. The report also by
# vemo --reader=proc, the reader of /proc alone. Then the peak memory
# of each (one run), vemo's bytes a descriptor, and each tool's count of
# descriptors of every process of the shape against /proc's.
# The script raises its own descriptor limit, and the kernel's (fs.nr_open,
# fs.file-max) only where they fall short, restoring those on exit.
# Usage: bench/million.sh [BUILD_DIR]   (default: build; the programs are built there)
# The environment may change the shape and the runs: MILLION_PROCESSES
# (100), MILLION_DESCRIPTORS (10000), MILLION_RUNS (3, vemo's),
# MILLION_PEER_RUNS (2).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
processes=${MILLION_PROCESSES:-100}
descriptors=${MILLION_DESCRIPTORS:-10000}
runs=${MILLION_RUNS:-3}
peer_runs=${MILLION_PEER_RUNS:-2}

fail() {
  echo "million.sh: $*" >&2
  exit 1
}
for number in "$processes" "$descriptors" "$runs" "$peer_runs"; do
  [[ "$number" =~ ^[1-9][0-9]*$ ]] || fail "the counts must be whole numbers above 0: $number"
done
[ "$descriptors" -ge 10 ] || fail "MILLION_DESCRIPTORS must be at least 10"

if ! command -v hyperfine >/dev/null 2>&1; then
  [ "$(id -u)" -eq 0 ] || fail "hyperfine is missing (Debian package hyperfine)"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq hyperfine
fi
for tool in lsof lsfd fuser; do
  command -v "$tool" >/dev/null 2>&1 || fail "$tool is missing"
done
[ -x /usr/bin/time ] || fail "/usr/bin/time is missing (Debian package time)"

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target vemo fd_holders >/dev/null
vemo=$build/vemo

work=$(mktemp -d)
launcher=
child=
restore=()

# Runs a command in the background and waits for it: a trap runs only
# between commands, and a peer may take minutes at this scale.
run() {
  local status=0
  "$@" &
  child=$!
  wait "$child" || status=$?
  child=
  return "$status"
}
# Ends the command run runs, and what it started in turn (hyperfine's and
# time's command), taken first lest hyperfine start the next.
stop_child() {
  [ -n "$child" ] || return 0
  local started
  started=$(pgrep -P "$child" || true)
  kill -TERM "$child" 2>/dev/null || true
  # shellcheck disable=SC2086
  [ -z "$started" ] || kill -TERM $started 2>/dev/null || true
  wait "$child" 2>/dev/null || true
  child=
}
end_shape() {
  local group
  group=$(head -n 1 "$work/group" 2>/dev/null || true)
  if [ -n "$launcher" ]; then
    kill -TERM "$launcher" 2>/dev/null || true
    wait "$launcher" 2>/dev/null || true
    launcher=
  fi
  if [ -n "$group" ]; then
    kill -TERM -- "-$group" 2>/dev/null || true
    # The tmpfs is busy until the last of them has gone.
    for _ in $(seq 100); do
      kill -0 -- "-$group" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL -- "-$group" 2>/dev/null || true
  fi
  rm -f "$work/group"
}
cleanup() {
  stop_child
  end_shape
  if mountpoint -q "$work/shape" 2>/dev/null; then
    umount "$work/shape" || umount -l "$work/shape" || true
  fi
  rm -rf "$work"
  local setting
  for setting in "${restore[@]}"; do
    echo "${setting#*=}" >"/proc/sys/fs/${setting%%=*}" ||
      echo "million.sh: could not restore fs.${setting%%=*} to ${setting#*=}" >&2
  done
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# Raises the kernel's fs.NAME to at least VALUE, to be restored on exit.
raise_setting() {
  local name=$1 value=$2 old
  old=$(cat "/proc/sys/fs/$name")
  [ "$old" -ge "$value" ] && return 0
  [ "$(id -u)" -eq 0 ] || fail "fs.$name is $old, $value needed, and only root may raise it"
  restore+=("$name=$old")
  echo "$value" >"/proc/sys/fs/$name"
  echo "million.sh: fs.$name raised from $old to $value until the end" >&2
}

# Each process holds its table and, until it is ready, one pipe more.
table=$((descriptors + 64))
if [ "$(ulimit -Hn)" != unlimited ] && [ "$(ulimit -Hn)" -lt "$table" ]; then
  raise_setting nr_open "$table"
  ulimit -Hn "$table" || fail "cannot raise the hard descriptor limit to $table"
fi
if [ "$(ulimit -Sn)" != unlimited ] && [ "$(ulimit -Sn)" -lt "$table" ]; then
  ulimit -Sn "$table"
fi
in_use=$(awk '{ print $1 }' /proc/sys/fs/file-nr)
raise_setting file-max $((in_use + processes * descriptors + 100000))

mkdir "$work/shape"
if [ "$(id -u)" -eq 0 ]; then
  mount -t tmpfs -o size=256m,nr_inodes=0 vemo-million "$work/shape"
fi
echo "million.sh: making $processes processes of $descriptors descriptors each" >&2
"$build/bench/fd_holders" "$processes" "$descriptors" "$work/shape" >"$work/group" &
launcher=$!
if ! wait "$launcher"; then
  launcher=
  fail "the shape could not be made"
fi
launcher=
group=$(head -n 1 "$work/group")
pids=$(ps -eo pid=,pgid= | awk -v g="$group" '$2 == g { print $1 }' | sort -n)
[ "$(wc -w <<<"$pids")" -eq "$processes" ] || fail "the shape has $(wc -w <<<"$pids") processes, not $processes"
once_holder=$(fuser "$work/shape/once" 2>/dev/null | tr -d ' ')
[ -n "$once_holder" ] || fail "no process holds $work/shape/once"
# The process whose table -p asks about: one of the shape, not the holder.
one=$(sed -n 2p <<<"$pids")

# Descriptors of the whole machine, as /proc lists them.
machine_descriptors() {
  local dir total=0 n
  for dir in /proc/[0-9]*/fd; do
    n=$(ls -U "$dir" 2>/dev/null | wc -l) || n=0
    total=$((total + n))
  done
  echo "$total"
}
all=(/proc/[0-9]*)
echo "shape: $processes processes of $descriptors descriptors each; ${#all[@]} processes and $(machine_descriptors) descriptors on the machine"

# Medians from hyperfine's CSV files, each with its ratio to the first's.
ratios() {
  # Columns: command,mean,stddev,median,user,system,min,max (seconds).
  awk -F, 'FNR == 1 { next }
           base == "" { base = $4 }
           { printf "  %-28s median %9.3f s  %7.2f x vemo\n", $1, $4, $4 / base }' "$@"
}

# A command as it is shown: vemo for the program built, the shape's files by
# their names alone.
plain() {
  local shown=${1//"$work/shape/"/}
  echo "${shown/#"$vemo"/vemo}"
}

# A case: vemo's commands with MILLION_RUNS runs, the peers' with
# MILLION_PEER_RUNS, ignoring a peer's failing status.
time_case() {
  local name=$1 title=$2 command
  shift 2
  local ours=() theirs=()
  for command in "$@"; do
    case $command in
      "$vemo"*) ours+=(-n "$(plain "$command")" "$command") ;;
      *) theirs+=(-n "$(plain "$command")" "$command") ;;
    esac
  done
  run hyperfine -N --style basic --runs "$runs" --export-csv "$work/$name-vemo.csv" \
    "${ours[@]}" >&2
  run hyperfine -N --style basic --runs "$peer_runs" -i --export-csv "$work/$name-peers.csv" \
    "${theirs[@]}" >&2
  echo "$title"
  ratios "$work/$name-vemo.csv" "$work/$name-peers.csv"
}

time_case report "report of the machine" "$vemo" "$vemo --json" "$vemo --reader=proc" \
  "lsof -n" "lsfd"
time_case file "one file, held once: $work/shape/once" \
  "$vemo $work/shape/once" "fuser $work/shape/once"
time_case process "one process of the shape: $one" "$vemo -p $one" "lsof -p $one" "lsfd -p $one"

# Counts of descriptors by process, "PID COUNT" a line, from each output.
count_vemo() {
  awk -F'\t' '$1 ~ /^[0-9]+$/ { n = $4; sub(/^#/, "", n); print $1, n }'
}
count_json() {
  grep -o '"pid":[0-9]*,"ppid":[0-9]*,"user":"[^"]*","uid":[0-9]*,"open":[0-9]*' |
    sed 's/^"pid":\([0-9]*\),.*"open":\([0-9]*\)$/\1 \2/'
}
# lsof shows a descriptor from 10000 on as * and its last three digits.
count_lsof() {
  awk 'NR > 1 && $4 ~ /^[*]?[0-9]+[a-zA-Z]*$/ { n[$2]++ } END { for (p in n) print p, n[p] }'
}
count_lsfd() {
  awk 'NR == 1 { for (i = 1; i <= NF; i++) { if ($i == "PID") p = i; if ($i == "ASSOC") a = i }; next }
       $a ~ /^[0-9]+$/ { n[$p]++ } END { for (q in n) print q, n[q] }'
}

# Peak memory, one run each, and the counts of those that give them.
echo "peak memory (maximum resident set), one run each:"
descriptors_now=$(machine_descriptors)
peak() {
  local command=$1 counter=$2 name=$3 kib
  # shellcheck disable=SC2086
  run /usr/bin/time -f %M -o "$work/peak" $command >"$work/output" 2>/dev/null || true
  "$counter" <"$work/output" >"$work/count-$name"
  rm -f "$work/output"
  kib=$(tail -n 1 "$work/peak")
  printf "  %-28s %9d KiB" "$(plain "$command")" "$kib"
  case $command in
    "$vemo"|"$vemo --json"|"$vemo --reader=proc")
      awk -v k="$kib" -v d="$descriptors_now" \
        'BEGIN { printf "  %.0f bytes a descriptor (%d descriptors)", k * 1024 / d, d }' ;;
  esac
  echo
}
discard() { cat >/dev/null; }
peak "$vemo" count_vemo vemo
peak "$vemo --json" count_json json
peak "$vemo --reader=proc" count_vemo proc-reader
peak "lsof -n" count_lsof lsof
peak "lsfd" count_lsfd lsfd
peak "$vemo $work/shape/once" discard file-vemo
peak "fuser $work/shape/once" discard file-fuser
peak "$vemo -p $one" count_vemo p-vemo
peak "lsof -p $one" count_lsof p-lsof
peak "lsfd -p $one" count_lsfd p-lsfd

# Each tool's count of each process of the shape against /proc's.
for pid in $pids; do
  echo "$pid $(ls -U "/proc/$pid/fd" | wc -l)"
done >"$work/count-proc"
compare_counts() {
  local title=$1 name=$2 only=${3:-}
  awk -v title="$(plain "$title")" -v only="$only" '
    FILENAME == ARGV[1] { if (only == "" || $1 == only) truth[$1] = $2; next }
    { told[$1] = $2 }
    END {
      for (p in truth) {
        n++
        t = (p in told) ? told[p] : 0
        if (t != truth[p]) {
          wrong++; off += (t > truth[p]) ? t - truth[p] : truth[p] - t
          if (shown++ < 3) example = example sprintf(" %s: %d, /proc %d;", p, t, truth[p])
        }
      }
      if (wrong) printf "  %-28s %d of %d processes miscounted, %d descriptors off (%s)\n", title, wrong, n, off, example
      else printf "  %-28s as /proc counts them, all %d processes\n", title, n
    }' "$work/count-proc" "$work/count-$name"
}
echo "descriptors of each process of the shape, against /proc:"
compare_counts "$vemo" vemo
compare_counts "$vemo --json" json
compare_counts "$vemo --reader=proc" proc-reader
compare_counts "lsof -n" lsof
compare_counts "lsfd" lsfd
compare_counts "$vemo -p $one" p-vemo "$one"
compare_counts "lsof -p $one" p-lsof "$one"
compare_counts "lsfd -p $one" p-lsfd "$one"
