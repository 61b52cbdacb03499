#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
#   1. UI unit tests (Vitest), type checks and lint (ESLint, import circles included)
#   2. backend unit + integration tests (GoogleTest via CTest)
#   3. the same backend suites under AddressSanitizer + UndefinedBehaviorSanitizer
#   4. fuzzing, with TRACKWELD_FUZZ=1: every libFuzzer target (clang, ASan + UBSan) for a bounded time, failing on a
#      crash or hang (the seed corpora are replayed by CTest in the plain and the ASan runs either way)
#   5. end-to-end tests: Chromium against `trackweld serve`, and the real window under Xvfb
#   6. the headless build (-DTRACKWELD_DESKTOP=OFF): links no GTK/WebKit, passes the serve end-to-end tests
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
"$here/scripts/install-deps.sh"
jobs=$(nproc)
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache} CCACHE_BASEDIR=$here

step() { printf '\n=== %s ===\n' "$*"; }

step "UI: type check, lint and unit tests"
(cd ui && npm run --silent typecheck && npm run --silent lint && npx vitest run --reporter=dot)

step "backend: build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --parallel "$jobs"
"$here/scripts/check-layers.sh" "$here/build"

step "backend: unit and integration tests"
(cd build && ctest --output-on-failure --parallel "$jobs" --timeout 600)

step "backend: unit and integration tests under ASan + UBSan"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTRACKWELD_SANITIZE=ON >/dev/null
cmake --build build-asan --parallel "$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
   ctest --output-on-failure --parallel "$jobs" --timeout 900)

if [[ ${TRACKWELD_FUZZ:-0} == 1 ]]; then
  step "fuzzing (libFuzzer, ASan + UBSan)"
  FUZZ_SECONDS=${FUZZ_SECONDS:-40} "$here/scripts/fuzz.sh"
fi

step "end to end"
TRACKWELD_BIN="$here/build/trackweld" "$here/tests/e2e/run.sh"

step "headless build: serve and invoke only"
# Same build type and flags as build/, so every object outside main.cpp comes from the compiler cache.
cmake -S . -B build-headless -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRACKWELD_DESKTOP=OFF -DTRACKWELD_TESTS=OFF >/dev/null
cmake --build build-headless --parallel "$jobs" --target trackweld
if ldd build-headless/trackweld | grep -Ei 'gtk|webkit|gdk'; then
  echo "the headless trackweld links the window toolkit (above)" >&2
  exit 1
fi
(cd tests/e2e && TRACKWELD_BIN="$here/build-headless/trackweld" node --test --test-concurrency=1 serve.test.mjs)
