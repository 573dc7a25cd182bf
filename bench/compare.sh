#!/usr/bin/env bash
# Times a report of this machine by vemo against lsof -n and lsfd, in one
# hyperfine run, and prints each median and its ratio to vemo's.
# Usage: bench/compare.sh [BUILD_DIR]   (default: build; vemo is built there)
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
cmake --build "$build" -j2 --target vemo >/dev/null

results=$(mktemp)
trap 'rm -f "$results"' EXIT
hyperfine -N --warmup 5 --min-runs 40 --export-csv "$results" \
  "$build/vemo" "lsof -n" "lsfd"

# Columns: command,mean,stddev,median,user,system,min,max (seconds).
echo
awk -F, 'NR == 2 { base = $4 }
         NR >= 2 { printf "%-20s median %8.2f ms  %6.2f x vemo\n", $1, $4 * 1000, $4 / base }' \
  "$results"
