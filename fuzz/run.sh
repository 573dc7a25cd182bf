#!/usr/bin/env bash
# Builds the image fuzzer with clang in build-fuzz and runs it for SECONDS
# (60 unless given), starting from the images of the replay test fixtures.
# Prints the executions reached; fails on any finding, showing its bytes.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=build-fuzz

cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVEMO_FUZZ=ON -DBUILD_TESTING=OFF
cmake --build "$build" -j2 --target vemo_image_fuzzer vemo_fuzz_seeds

corpus="$build/corpus"
mkdir -p "$corpus"
"$build/fuzz/vemo_fuzz_seeds" "$corpus"
rm -f "$build"/crash-* "$build"/timeout-* "$build"/oom-* "$build"/leak-* "$build"/slow-unit-*

log="$build/fuzz.log"
status=0
# max_len holds the largest seed, an image over the first snapshot buffer.
"$build/fuzz/vemo_image_fuzzer" -max_total_time="$seconds" -max_len=262144 \
  -rss_limit_mb=2048 -timeout=30 -print_final_stats=1 -artifact_prefix="$build/" \
  "$corpus" >"$log" 2>&1 || status=$?

executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
echo "fuzzing: ${executions:-no} executions in about $seconds seconds, exit status $status"
if ((status != 0)); then
  tail -n 60 "$log"
  for finding in "$build"/crash-* "$build"/timeout-* "$build"/oom-* "$build"/leak-*; do
    [[ -e "$finding" ]] || continue
    echo "finding $finding ($(stat -c %s "$finding") bytes):"
    od -An -tx1 -v "$finding" | head -n 64
  done
  exit 1
fi
