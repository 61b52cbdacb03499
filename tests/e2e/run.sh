#!/usr/bin/env bash
# End-to-end tests: browser mode in Debian's chromium (playwright-core) and the real window under Xvfb.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
: "${TRACKWELD_BIN:?set TRACKWELD_BIN to the built trackweld}"
shopt -s nullglob
tests=("$here"/*.test.mjs)
if ((${#tests[@]} == 0)); then echo "e2e: no end-to-end tests yet"; exit 0; fi
cd "$here"
exec node --test --test-concurrency=1 "${tests[@]}"
