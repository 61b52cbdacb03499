#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan + UBSan) in build-fuzz/ and runs each for a bounded time.
#
#   scripts/fuzz.sh [TARGET...]      (default: every target; FUZZ_SECONDS per target, default 40; FUZZ_JOBS at once)
#
# FUZZ_BUILD_DIR names another folder configured with -DTRACKWELD_FUZZ=ON to build and run them in instead
# (scripts/test.sh passes build-asan, whose ASan + UBSan tests share the objects); it is not configured here.
# Each run starts from the target's seed corpus in tests/fuzz/<target>/corpus; what it discovers goes to
# <build folder>/corpus/<target>, never into the tree. A crash, a sanitizer report, a hang (-timeout) or a
# memory blow-up fails the script and leaves the input in <build folder>/artifacts/. To keep it checked for
# good, copy that input into tests/fuzz/<target>/corpus: the normal test run replays every corpus file.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
seconds=${FUZZ_SECONDS:-40}
jobs=${FUZZ_BUILD_JOBS:-$(nproc)}
targets=("$@")
((${#targets[@]})) || targets=(dispatch plan probe_json storage progress desktop_message serve mp4_facts)

dir=${FUZZ_BUILD_DIR:-build-fuzz}
if [[ -n ${FUZZ_BUILD_DIR:-} ]]; then
  grep -q '^TRACKWELD_FUZZ:BOOL=ON$' "$dir/CMakeCache.txt" 2>/dev/null ||
    { echo "fuzz: $dir is not configured with -DTRACKWELD_FUZZ=ON" >&2; exit 1; }
else
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-19 \
    -DCMAKE_CXX_COMPILER=clang++-19 -DTRACKWELD_FUZZ=ON -DTRACKWELD_TESTS=OFF >/dev/null
fi
if ! cmake --build "$dir" --parallel "$jobs" --target "${targets[@]/#/fuzz_}" >"$dir/fuzz-build.log" 2>&1; then
  tail -n 40 "$dir/fuzz-build.log"
  exit 1
fi

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# A libFuzzer run uses one core, so FUZZ_JOBS targets (default: one a core, at most 4) run side by side, each for
# its full time.
parallel=${FUZZ_JOBS:-$(($(nproc) < 4 ? $(nproc) : 4))}
fuzz_one() {
  local target=$1 corpus=$dir/corpus/$1 artifacts=$dir/artifacts/$1 status=0
  mkdir -p "$corpus" "$artifacts"
  "$dir/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
    -max_len=65536 -print_final_stats=1 -artifact_prefix="$artifacts/" \
    "$corpus" "tests/fuzz/$target/corpus" >"$dir/fuzz_$target.log" 2>&1 || status=$?
  echo "$status" >"$dir/fuzz_$target.status"
}
echo "fuzzing ${#targets[@]} targets for ${seconds}s each, $parallel at a time"
running=0
for target in "${targets[@]}"; do
  rm -f "$dir/fuzz_$target.status"
  if ((running >= parallel)); then
    wait -n
    running=$((running - 1))
  fi
  fuzz_one "$target" &
  running=$((running + 1))
done
wait
failed=()
for target in "${targets[@]}"; do
  if [[ $(cat "$dir/fuzz_$target.status" 2>/dev/null) != 0 ]]; then
    failed+=("$target")
    echo "fuzz_$target: FAILED"
    tail -n 60 "$dir/fuzz_$target.log"
  else
    echo "fuzz_$target: $(grep -E '^stat::number_of_executed_units|^stat::new_units_added' "$dir/fuzz_$target.log" | tr '\n' ' ')"
  fi
done
if ((${#failed[@]})); then
  echo "fuzzing found faults in: ${failed[*]} (inputs in $dir/artifacts/)" >&2
  exit 1
fi
echo "fuzzing: ${#targets[@]} targets, no fault found"
