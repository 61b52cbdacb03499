#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan + UBSan) in build-fuzz/ and runs each for a bounded time.
#
#   scripts/fuzz.sh [TARGET...]      (default: every target; FUZZ_SECONDS per target, default 40)
#
# Each run starts from the target's seed corpus in tests/fuzz/<target>/corpus; what it discovers goes to
# build-fuzz/corpus/<target>, never into the tree. A crash, a sanitizer report, a hang (-timeout) or a
# memory blow-up fails the script and leaves the input in build-fuzz/artifacts/. To keep it checked for
# good, copy that input into tests/fuzz/<target>/corpus: the normal test run replays every corpus file.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
seconds=${FUZZ_SECONDS:-40}
jobs=${FUZZ_BUILD_JOBS:-$(nproc)}
targets=("$@")
((${#targets[@]})) || targets=(dispatch plan probe_json storage progress desktop_message serve mp4_facts)

cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-19 \
  -DCMAKE_CXX_COMPILER=clang++-19 -DTRACKWELD_FUZZ=ON -DTRACKWELD_TESTS=OFF >/dev/null
mkdir -p build-fuzz
if ! cmake --build build-fuzz --parallel "$jobs" --target "${targets[@]/#/fuzz_}" >build-fuzz/build.log 2>&1; then
  tail -n 40 build-fuzz/build.log
  exit 1
fi

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
failed=()
for target in "${targets[@]}"; do
  corpus=build-fuzz/corpus/$target artifacts=build-fuzz/artifacts/$target
  mkdir -p "$corpus" "$artifacts"
  echo "fuzz_$target: ${seconds}s"
  if ! "build-fuzz/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
      -max_len=65536 -print_final_stats=1 -artifact_prefix="$artifacts/" \
      "$corpus" "tests/fuzz/$target/corpus" >"build-fuzz/fuzz_$target.log" 2>&1; then
    failed+=("$target")
    tail -n 60 "build-fuzz/fuzz_$target.log"
  else
    grep -E '^stat::number_of_executed_units|^stat::new_units_added' "build-fuzz/fuzz_$target.log" | tr '\n' ' '
    echo
  fi
done
if ((${#failed[@]})); then
  echo "fuzzing found faults in: ${failed[*]} (inputs in build-fuzz/artifacts/)" >&2
  exit 1
fi
echo "fuzzing: ${#targets[@]} targets, no fault found"
