#!/usr/bin/env bash
# Builds the fuzzers with clang in build-fuzz and runs them for SECONDS in
# all (60 unless given), each for its share: the image reader from the
# images of the replay test fixtures and the saved regressions, the model
# image reader from the committed Linux fixtures of both versions, and the report against the
# literal walks (and the JSON writer against the JSON library), the grouping of descriptors against the literal grouping,
# the grouping by the kernel walk's identities and the decoder of that
# walk's bytes from empty corpora. Prints the executions reached; fails on
# any finding, showing its bytes.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
targets=6
share=$(((seconds + targets - 1) / targets))
build=build-fuzz

# The kernel reader's loader is C: clang too, for the fuzzer's flags.
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEMO_FUZZ=ON -DBUILD_TESTING=OFF
cmake --build "$build" -j2 --target vemo_image_fuzzer vemo_model_image_fuzzer vemo_report_fuzzer \
  vemo_grouping_fuzzer vemo_identity_grouping_fuzzer vemo_task_file_records_fuzzer vemo_fuzz_seeds

rm -f "$build"/crash-* "$build"/timeout-* "$build"/oom-* "$build"/leak-* "$build"/slow-unit-*
mkdir -p "$build/image-corpus" "$build/model_image-corpus" "$build/report-corpus" \
  "$build/grouping-corpus" "$build/identity_grouping-corpus" "$build/task_file_records-corpus"
"$build/fuzz/vemo_fuzz_seeds" "$build/image-corpus"
cp tests/regressions/*.qsimage examples/*.qsimage "$build/image-corpus/"
cp tests/image/*.lnximage "$build/model_image-corpus/"

# fuzz NAME MAX_LEN [FLAG...]: runs the fuzzer NAME on its corpus, with
# libFuzzer's FLAGs besides.
fuzz() {
  local name=$1 max_len=$2 log="$build/$1.log" status=0
  shift 2
  "$build/fuzz/vemo_${name}_fuzzer" -max_total_time="$share" -max_len="$max_len" \
    -rss_limit_mb=2048 -timeout=30 -print_final_stats=1 -artifact_prefix="$build/" "$@" \
    "$build/$name-corpus" >"$log" 2>&1 || status=$?
  local executions
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  echo "fuzzing the $name: ${executions:-no} executions in about $share seconds, exit status $status"
  if ((status != 0)); then
    tail -n 60 "$log"
    for finding in "$build"/crash-* "$build"/timeout-* "$build"/oom-* "$build"/leak-*; do
      [[ -e "$finding" ]] || continue
      echo "finding $finding ($(stat -c %s "$finding") bytes):"
      od -An -tx1 -v "$finding" | head -n 64
    done
    return 1
  fi
}

# max_len holds the largest seed, an image over the first snapshot buffer.
fuzz image 262144
# Room for a few dozen records beside the fixture's.
fuzz model_image 4096
fuzz report 4096
# Room for eight processes of a few dozen descriptors each. Its inputs of
# ten thousand descriptors take a second each: scheduled by their time,
# they do not crowd out the rest.
fuzz grouping 2048 -entropic_scale_per_exec_time=1
# The grouping's system after the walk's eleven bytes; its many opens as
# slow as the grouping's.
fuzz identity_grouping 2048 -entropic_scale_per_exec_time=1
# A few records with paths up to the longest.
fuzz task_file_records 12288
