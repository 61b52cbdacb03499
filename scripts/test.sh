#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
#   1. UI unit tests (Vitest), type checks and lint (ESLint, import circles included)
#   2. backend unit + integration tests (GoogleTest via CTest), after the layer, format and map-of-the-code checks
#   3. the Debian package: built with CPack, unpacked, and its executable run
#   4. the same backend suites under AddressSanitizer + UndefinedBehaviorSanitizer, in a clang build that holds the
#      libFuzzer targets too
#   5. the suites where threads meet (dispatcher, runner and cancel, download, serve) under ThreadSanitizer
#   6. fuzzing: every libFuzzer target of that build for a bounded time, failing on a crash or hang (the
#      seed corpora are replayed by CTest in the plain and the ASan runs as well); TRACKWELD_FUZZ=0 skips it,
#      FUZZ_SECONDS sets the time per target
#   7. end-to-end tests: Chromium against `trackweld serve`, and the real window under Xvfb
#   8. the headless build (-DTRACKWELD_DESKTOP=OFF): links no GTK/WebKit, passes the serve end-to-end tests
# Vite builds the UI once, in build/; the TSan and headless folders embed that build/ui-dist (TRACKWELD_UI_DIST).
# Each stage's time is printed when it ends and once more, all together, at the end, with the CPU time its
# processes took (other builds on the same machine stretch the first, hardly the second).
# Every build here treats compiler warnings as errors (TRACKWELD_WERROR), and every ctest run fails when it finds no
# tests, so a broken test registration cannot pass as an empty success.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
jobs=$(nproc)
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache} CCACHE_BASEDIR=$here CCACHE_NOHASHDIR=1

# Each stage's time is printed as it ends, and all of them once more at the end (also when a stage fails), beside
# the CPU seconds (user + system) of the processes it waited for.
cpu_seconds() {  # user + system seconds of every child process this script has waited for so far
  local stat
  read -r stat </proc/$$/stat
  stat=${stat##*) }  # past the command name; the fields from the third on: cutime and cstime are the 14th and 15th
  awk -v tck="$(getconf CLK_TCK)" '{ printf "%d", ($14 + $15) / tck }' <<<"$stat"
}
stage_name='' stage_started=$SECONDS stage_cpu=0 run_started=$SECONDS stage_times=()
end_stage() {
  [[ -n $stage_name ]] || return 0
  local took=$((SECONDS - stage_started)) cpu=$(($(cpu_seconds) - stage_cpu))
  stage_times+=("$(printf '%5d s  (cpu %5d s)  %s' "$took" "$cpu" "$stage_name")")
  printf -- '--- %s: %d s (cpu %d s)\n' "$stage_name" "$took" "$cpu"
  stage_name=''
}
step() {
  end_stage
  stage_name="$*" stage_started=$SECONDS stage_cpu=$(cpu_seconds)
  printf '\n=== %s ===\n' "$*"
}
print_stage_times() {
  local status=$?
  end_stage
  printf '\n=== stage times ===\n'
  printf '%s\n' "${stage_times[@]}"
  printf '%5d s  (cpu %5d s)  in all\n' "$((SECONDS - run_started))" "$(cpu_seconds)"
  return $status
}

unpacked=''
trap '[[ -z $unpacked ]] || rm -rf "$unpacked"; print_stage_times' EXIT

step "dependencies"
"$here/scripts/install-deps.sh"

step "UI: type check, lint and unit tests"
(cd ui && npm run --silent typecheck && npm run --silent lint && npx vitest run --reporter=dot)

step "backend: build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRACKWELD_WERROR=ON >/dev/null
cmake --build build --parallel "$jobs"
"$here/scripts/check-layers.sh" "$here/build"
"$here/scripts/check-doc-paths.py"
"$here/scripts/format.sh" --check

step "backend: unit and integration tests"
(cd build && ctest --no-tests=error --output-on-failure --parallel "$jobs" --timeout 600)

step "Debian package"
(cd build && rm -f trackweld_*.deb && cpack -G DEB >/dev/null)
deb=$(ls build/trackweld_*.deb)
unpacked=$(mktemp -d)
dpkg-deb --info "$deb" | grep -E '^ (Package|Version|Architecture|Depends|Section|Homepage):'
dpkg -x "$deb" "$unpacked/root"
for f in usr/bin/trackweld usr/share/applications/trackweld.desktop usr/share/icons/hicolor/scalable/apps/trackweld.svg; do
  [[ -f $unpacked/root/$f ]] || { echo "the package lacks /$f" >&2; exit 1; }
done
dpkg-deb --field "$deb" Depends | grep -q '\bffmpeg\b' || { echo "the package does not depend on ffmpeg" >&2; exit 1; }
# The unpacked program runs on its own, with a throwaway home so that it leaves nothing behind.
packaged() {
  HOME="$unpacked/home" XDG_CONFIG_HOME="$unpacked/home/.config" XDG_DATA_HOME="$unpacked/home/.local/share" \
    XDG_CACHE_HOME="$unpacked/home/.cache" "$unpacked/root/usr/bin/trackweld" "$@"
}
mkdir "$unpacked/home"
expected_version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/CMakeCache.txt)
version=$(packaged --version)
[[ $version == "trackweld $expected_version" ]] || { echo "packaged --version says '$version'" >&2; exit 1; }
platform=$(packaged invoke get_platform_info)
[[ $platform == *'"os":"linux"'* ]] || { echo "packaged invoke get_platform_info says '$platform'" >&2; exit 1; }
echo "$(basename "$deb") ($(du -k "$deb" | cut -f1) KiB): $version; $platform"

step "backend: unit and integration tests under ASan + UBSan"
# One clang build serves these suites and the fuzz stage: -DTRACKWELD_FUZZ=ON instruments everything for libFuzzer
# as well as ASan + UBSan. -O1 with line tables only: sanitizer reports keep their file:line stacks, and the
# build and the run are much faster than at -O0 with full debug information.
sanitizer_flags='-O1 -gline-tables-only'
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 \
  -DCMAKE_C_FLAGS_DEBUG="$sanitizer_flags" -DCMAKE_CXX_FLAGS_DEBUG="$sanitizer_flags" -DTRACKWELD_FUZZ=ON \
  -DTRACKWELD_WERROR=ON -DTRACKWELD_UI_DIST="$here/build/ui-dist" >/dev/null
cmake --build build-asan --parallel "$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
   ctest --no-tests=error --output-on-failure --parallel "$jobs" --timeout 900)

step "backend: threaded suites under ThreadSanitizer"
# Without the window (its toolkit is not built with TSan) and with only the suites where threads meet.
# The test binary and the executable its integration tests start are all that is built there.
# -O1 with line tables (-g1), as for ASan above: race reports keep their file:line stacks.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
  -DTRACKWELD_TSAN=ON -DTRACKWELD_DESKTOP=OFF -DTRACKWELD_WERROR=ON -DTRACKWELD_UI_DIST="$here/build/ui-dist" >/dev/null
cmake --build build-tsan --parallel "$jobs" --target trackweld_tests
(cd build-tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
   ctest --no-tests=error --output-on-failure --parallel "$jobs" --timeout 900)

if [[ ${TRACKWELD_FUZZ:-1} == 1 ]]; then
  step "fuzzing (libFuzzer, ASan + UBSan)"
  FUZZ_SECONDS=${FUZZ_SECONDS:-25} FUZZ_BUILD_DIR=build-asan "$here/scripts/fuzz.sh"
fi

step "end to end"
TRACKWELD_BIN="$here/build/trackweld" "$here/tests/e2e/run.sh"

step "headless build: serve and invoke only"
# Same build type and flags as build/, so every object outside main.cpp comes from the compiler cache.
cmake -S . -B build-headless -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRACKWELD_DESKTOP=OFF -DTRACKWELD_TESTS=OFF \
  -DTRACKWELD_WERROR=ON -DTRACKWELD_UI_DIST="$here/build/ui-dist" >/dev/null
cmake --build build-headless --parallel "$jobs" --target trackweld
if ldd build-headless/trackweld | grep -Ei 'gtk|webkit|gdk'; then
  echo "the headless trackweld links the window toolkit (above)" >&2
  exit 1
fi
(cd tests/e2e && TRACKWELD_BIN="$here/build-headless/trackweld" node --test --test-concurrency=1 serve.test.mjs)
